#include "apps/window/CTransparentStatic.h"

#include <QEvent>
#include <QPainter>

namespace isp::window {

CTransparentStatic::CTransparentStatic(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    // Not opaque: Qt paints the parent's background under the label before
    // each paint of it, which is what removes the old characters.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TransparentForMouseEvents);  // a drag on a label drags the window
}

void CTransparentStatic::SetSkinFont(int cellHeight, int weight) {
    // Drops a font set before, so only a later setFont() replaces this one.
    if (testAttribute(Qt::WA_SetFont)) setFont(QFont());
    skinFont_.set(cellHeight, weight);
    update();
}

QFont CTransparentStatic::labelFont() { return skinFont_.isSet() ? skinFont_.font() : font(); }

void CTransparentStatic::changeEvent(QEvent* event) {
    // A font set on the widget replaces the deferred one; a font the widget
    // only inherits (the window's, the application's) does not.
    if (event->type() == QEvent::FontChange && testAttribute(Qt::WA_SetFont)) skinFont_.clear();
    QWidget::changeEvent(event);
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
    painter.setFont(labelFont());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text_);
}

}  // namespace isp::window
