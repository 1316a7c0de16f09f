/*
 * Paints a flat button whose background, edge, image and caption follow the pressed, hovered,
 * focused and disabled states. Clicking is left to QAbstractButton; this code adds the hover flag,
 * kept by the enter, leave and enabled-change handlers, and reads isDown() when painting. A button
 * shows either an icon or state images, because setting one kind clears the other. The six colours
 * start from the application's palette and return to it when the palette changes, so colours set
 * by the window have to be set again after that.
 */
#include "apps/window/CButtonST.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace isp::window {

CButtonST::CButtonST(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setFocusPolicy(Qt::NoFocus);
    // The colours have no usable value before this call, as a default QColor is invalid.
    resetColors();
}

// Even indices get the button face and odd ones its text colour, so hovered, normal and focused
// look alike until SetStateColor() sets them apart.
void CButtonST::resetColors() {
    const QPalette palette = QApplication::palette();
    const QColor face = palette.color(QPalette::Button);
    const QColor text = palette.color(QPalette::ButtonText);
    colors_[0] = face;
    colors_[1] = text;
    colors_[2] = face;
    colors_[3] = text;
    colors_[4] = face;
    colors_[5] = text;
}

int CButtonST::SetStateBitmaps(const QImage& first, const QColor& firstKey, const QImage& second,
                               const QColor& secondKey) {
    first_ = {};
    second_ = {};
    icon_ = {};
    // Returns with icon and images all cleared, so the button then shows only its caption.
    if (first.isNull()) return kNoSize;
    first_ = makeStateImage(first, firstKey);
    if (!second.isNull()) second_ = makeStateImage(second, secondKey);
    update();
    return kOk;
}

void CButtonST::SetIcon(const QIcon& icon, int size) {
    first_ = {};
    second_ = {};
    icon_ = icon.pixmap(size, size);
    update();
}

int CButtonST::SetImageAlign(int align, bool repaint) {
    // Only the low byte is used, so 257 means 1, and a value above 3 after the mask leaves the old
    // alignment.
    align &= 0xFF;
    if (align > 3) return kBadAlign;
    align_ = align;
    if (repaint) update();
    return kOk;
}

int CButtonST::SetStateColor(int index, const QColor& color, bool repaint) {
    // The mask rules out negative values, so the test below is enough to keep the index inside
    // colors_.
    index &= 0xFF;
    if (index > 5) return kBadColorIndex;
    colors_[index] = color;
    if (repaint) update();
    return kOk;
}

void CButtonST::SizeToImage() {
    if (!icon_.isNull()) {
        resize(icon_.size());
    } else if (!first_.empty()) {
        resize(first_.keyed.size());
    }
}

void CButtonST::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool pressed = isDown();
    const bool disabled = !isEnabled();
    // A pressed button uses the hovered colours and image even when the mouse flag is not set.
    const bool hot = mouseOver_ || pressed;
    const QRect item = rect();

    // Hover or press wins over focus, and focus over the normal background.
    painter.fillRect(item, hot ? colors_[0] : hasFocus() ? colors_[4] : colors_[2]);
    const QPalette& pal = palette();
    if (pressed || mouseOver_) {
        // Light above and dark below looks raised; a press swaps the two, which looks sunken.
        const QColor topLeft = pal.color(pressed ? QPalette::Dark : QPalette::Light);
        const QColor bottomRight = pal.color(pressed ? QPalette::Light : QPalette::Dark);
        painter.setPen(topLeft);
        painter.drawLine(item.topLeft(), item.topRight());
        painter.drawLine(item.topLeft(), item.bottomLeft());
        // Drawn after the other two lines, so the shared corners at top right and bottom left take
        // this colour.
        painter.setPen(bottomRight);
        painter.drawLine(item.bottomLeft(), item.bottomRight());
        painter.drawLine(item.topRight(), item.bottomRight());
    }

    QRect captionRect = item;
    const QString caption = text();
    if (!icon_.isNull()) {
        // Also moves the edges of captionRect: with alignment 0, margin 3 and an icon 32 wide, a
        // caption starts 35 from the left.
        QPoint at = imagePosition(item, captionRect, icon_.size(), margin_, align_, !caption.isEmpty(), 0);
        // Image and caption both move by (1, 1) during a press, the caption further down, so they
        // keep their distance.
        if (pressed) at += pressOffset_;
        if (disabled) {
            painter.drawPixmap(at, QIcon(icon_).pixmap(icon_.size(), QIcon::Disabled));
        } else {
            painter.drawPixmap(at, icon_);
        }
    }
    if (!first_.empty()) {
        // Without a second image the first serves both states, so hovering then changes only the
        // colours and the edge.
        const StateImage& chosen = hot ? first_ : (second_.empty() ? first_ : second_);
        QPoint at = imagePosition(item, captionRect, chosen.keyed.size(), margin_, align_, !caption.isEmpty(), 0);
        if (pressed) at += pressOffset_;
        if (disabled) {
            drawDisabledImage(painter, *this, at, chosen);
        } else {
            painter.drawImage(at, chosen.keyed);
        }
    }
    if (caption.isEmpty()) return;
    if (pressed) captionRect.translate(pressOffset_);
    painter.setFont(font());
    const int flags = Qt::AlignCenter | Qt::TextWordWrap;
    if (disabled) {
        drawEmbossedText(painter, *this, captionRect, flags, caption);
    } else {
        painter.setPen(hot ? colors_[1] : colors_[3]);
        painter.drawText(captionRect, flags, caption);
    }
}

void CButtonST::enterEvent(QEnterEvent* event) {
    // The base class handles the event first; then the flag is set and a repaint asked for, as the
    // edge, background and image all depend on it.
    QAbstractButton::enterEvent(event);
    mouseOver_ = true;
    update();
}

void CButtonST::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    mouseOver_ = false;
    update();
}

void CButtonST::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // A change of the system colours discards the colours set by the window.
    if (event->type() == QEvent::PaletteChange) resetColors();
    // Otherwise only leaveEvent() clears the flag, and a button disabled under the mouse would
    // keep its raised edge. After being enabled again it looks hovered only from the next
    // enterEvent().
    if (event->type() == QEvent::EnabledChange && !isEnabled() && mouseOver_) {
        mouseOver_ = false;
        update();
    }
}

void CButtonST::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click is a press of its own.
    mousePressEvent(event);
}

}  // namespace isp::window
