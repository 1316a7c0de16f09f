/*
 * Draws one line of text, over a filled background unless the label is transparent.
 */
#include "apps/window/CLabelEx.h"

#include <QApplication>
#include <QPainter>

namespace isp::window {

CLabelEx::CLabelEx(const QString& initialText, QWidget* parent)
    : QWidget(parent),
      initialText_(initialText),
      background_(QApplication::palette().color(QPalette::Button)),
      textColor_(QApplication::palette().color(QPalette::WindowText)) {
    // Mouse events pass through to the widget underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CLabelEx::SetLabelText(const QString& text) {
    labelText_ = text;
    // A transparent label does not paint over its old text itself, so the parent is redrawn at
    // once, together with what lies behind the label.
    if (QWidget* parent = parentWidget()) {
        parent->repaint();
    } else {
        repaint();
    }
}

void CLabelEx::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!transparent_) painter.fillRect(rect(), background_);
    painter.setPen(textColor_);
    painter.setFont(QApplication::font());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

}  // namespace isp::window
