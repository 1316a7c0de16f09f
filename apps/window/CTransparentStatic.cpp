#include "apps/window/CTransparentStatic.h"

#include <QPainter>

namespace isp::window {

CTransparentStatic::CTransparentStatic(const QString& text, QWidget* parent) : SkinTextLabel(text, parent) {
    // Not opaque: Qt paints the parent's background under the label before
    // each paint of it, which is what removes the old characters.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TransparentForMouseEvents);  // a drag on a label drags the window
}

void CTransparentStatic::paintEvent(QPaintEvent*) {
    if (text().isEmpty()) return;
    QPainter painter(this);
    drawText(painter);
}

}  // namespace isp::window
