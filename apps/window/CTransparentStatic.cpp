#include "apps/window/CTransparentStatic.h"

#include <QPainter>

namespace isp::window {

CTransparentStatic::CTransparentStatic(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    // Not opaque: Qt paints the parent's background under the label before
    // each paint of it, which is what removes the old characters.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TransparentForMouseEvents);  // a drag on a label drags the window
}

void CTransparentStatic::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    update();
}

void CTransparentStatic::paintEvent(QPaintEvent*) {
    if (text_.isEmpty()) return;
    QPainter painter(this);
    painter.setPen(color_);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text_);
}

}  // namespace isp::window
