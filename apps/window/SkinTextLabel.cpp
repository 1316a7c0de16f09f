#include "apps/window/SkinTextLabel.h"

#include <QEvent>
#include <QPainter>

namespace isp::window {

void SkinTextLabel::SetSkinFont(int cellHeight, int weight) {
    // Drops a font set before, so only a later setFont() replaces this one.
    if (testAttribute(Qt::WA_SetFont)) setFont(QFont());
    skinFont_.set(cellHeight, weight);
    update();
}

QFont SkinTextLabel::labelFont() { return skinFont_.isSet() ? skinFont_.font() : font(); }

void SkinTextLabel::changeEvent(QEvent* event) {
    // A font set on the widget replaces the deferred one; a font the widget
    // only inherits (the window's, the application's) does not.
    if (event->type() == QEvent::FontChange && testAttribute(Qt::WA_SetFont)) skinFont_.clear();
    QWidget::changeEvent(event);
}

void SkinTextLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    update();
}

void SkinTextLabel::drawText(QPainter& painter) {
    painter.setPen(color_);
    painter.setFont(labelFont());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text_);
}

}  // namespace isp::window
