#include "apps/window/SkinProgressBar.h"

#include <QLinearGradient>
#include <QPainter>

namespace isp::window {

namespace {

// A one-pixel frame of `r` in `color`, its four corner pixels left out
// (rounded corners) and the four pixels inside them set (the curve).
void drawFrame(QPainter& painter, const QRect& r, const QColor& color) {
    if (r.width() < 3 || r.height() < 3) {
        painter.fillRect(r, color);
        return;
    }
    painter.fillRect(r.left() + 1, r.top(), r.width() - 2, 1, color);
    painter.fillRect(r.left() + 1, r.bottom(), r.width() - 2, 1, color);
    painter.fillRect(r.left(), r.top() + 1, 1, r.height() - 2, color);
    painter.fillRect(r.right(), r.top() + 1, 1, r.height() - 2, color);
    for (const QPoint& p : {QPoint(r.left() + 1, r.top() + 1), QPoint(r.right() - 1, r.top() + 1),
                            QPoint(r.left() + 1, r.bottom() - 1), QPoint(r.right() - 1, r.bottom() - 1)}) {
        painter.fillRect(QRect(p, QSize(1, 1)), color);
    }
}

// The inside of a frame made by drawFrame.
QRect inside(const QRect& r) { return r.adjusted(1, 1, -1, -1); }

}  // namespace

SkinProgressBar::SkinProgressBar(QWidget* parent) : QProgressBar(parent) {}

void SkinProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect groove = rect();
    const QPalette& p = palette();

    // The groove: base colour, a faint shadow under its top edge.
    painter.fillRect(inside(groove), p.color(QPalette::Base));
    painter.fillRect(QRect(groove.left() + 1, groove.top() + 1, groove.width() - 2, 1), QColor(0, 0, 0, 18));
    drawFrame(painter, groove, p.color(QPalette::Window).darker(140));

    const qint64 span = qint64(maximum()) - minimum();
    if (span <= 0 || value() <= minimum()) return;
    const qint64 done = qint64(value()) - minimum();
    const int width = static_cast<int>((qint64(groove.width()) * done + span / 2) / span);
    if (width <= 0) return;
    const QRect bar(groove.left(), groove.top(), std::min(width, groove.width()), groove.height());

    // The bar: lighter at the top, its own colour at the bottom, a light
    // inner edge and a darker outline.
    const QColor highlight = p.color(QPalette::Highlight);
    QLinearGradient gradient(bar.topLeft(), bar.bottomLeft());
    gradient.setColorAt(0, highlight.lighter(120));
    gradient.setColorAt(1, highlight);
    const QRect fill = inside(bar);
    painter.fillRect(fill, gradient);
    const QColor edge(255, 255, 255, 50);
    if (fill.width() >= 2 && fill.height() >= 2) {
        painter.fillRect(QRect(fill.left(), fill.top(), fill.width(), 1), edge);
        painter.fillRect(QRect(fill.left(), fill.bottom(), fill.width(), 1), edge);
        painter.fillRect(QRect(fill.left(), fill.top() + 1, 1, fill.height() - 2), edge);
        painter.fillRect(QRect(fill.right(), fill.top() + 1, 1, fill.height() - 2), edge);
    }
    drawFrame(painter, bar, highlight.darker(140));
}

}  // namespace isp::window
