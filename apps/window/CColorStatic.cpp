/*
 * Fills the label's whole rectangle, then lets the base class draw the text over it.
 */
#include "apps/window/CColorStatic.h"

#include <QApplication>
#include <QPainter>

namespace isp::window {

CColorStatic::CColorStatic(const QString& text, QWidget* parent)
    : SkinTextLabel(text, parent), background_(QApplication::palette().color(QPalette::Button)) {
    // Tells Qt that paintEvent() covers every pixel, so nothing is erased beforehand.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CColorStatic::SetLabelColor(const QColor& color) {
    color_ = color;
    repaint();
}

void CColorStatic::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background_);
    drawText(painter);
}

}  // namespace isp::window
