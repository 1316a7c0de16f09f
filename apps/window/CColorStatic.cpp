#include "apps/window/CColorStatic.h"

#include <QApplication>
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

void CColorStatic::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    update();
}

void CColorStatic::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background_);
    painter.setPen(color_);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text_);
}

}  // namespace isp::window
