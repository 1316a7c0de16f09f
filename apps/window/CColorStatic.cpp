#include "apps/window/CColorStatic.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

namespace isp::window {

CColorStatic::CColorStatic(const QString& text, QWidget* parent)
    : QWidget(parent), text_(text), background_(QApplication::palette().color(QPalette::Button)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CColorStatic::SetLabelColor(const QColor& color) {
    color_ = color;
    repaint();
}

void CColorStatic::SetSkinFont(int cellHeight, int weight) {
    // Drops a font set before, so only a later setFont() replaces this one.
    if (testAttribute(Qt::WA_SetFont)) setFont(QFont());
    skinFont_.set(cellHeight, weight);
    update();
}

QFont CColorStatic::labelFont() { return skinFont_.isSet() ? skinFont_.font() : font(); }

void CColorStatic::changeEvent(QEvent* event) {
    // A font set on the widget replaces the deferred one; a font the widget
    // only inherits (the window's, the application's) does not.
    if (event->type() == QEvent::FontChange && testAttribute(Qt::WA_SetFont)) skinFont_.clear();
    QWidget::changeEvent(event);
}

void CColorStatic::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    update();
}

void CColorStatic::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background_);
    painter.setPen(color_);
    painter.setFont(labelFont());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text_);
}

}  // namespace isp::window
