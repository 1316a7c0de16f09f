/*
 * Prepares and places the pictures of the skinned buttons. Keying is done once, when an image is
 * set; at each paint the button asks for the position, which also shrinks the caption's rectangle,
 * and then draws the image, then the caption in what is left. The functions keep no state, so all
 * they need comes in as arguments.
 */
#include "apps/window/ButtonImages.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

namespace isp::window {

StateImage makeStateImage(const QImage& image, const QColor& key) {
    StateImage slot;
    if (image.isNull()) return slot;
    // Makes a separate copy with one 32-bit QRgb per pixel, which the cast of the scan lines below
    // relies on.
    QImage keyed = image.convertToFormat(QImage::Format_ARGB32);
    // Alpha is masked off on both sides, so only the colour decides: 0xFFFF00FF and 0x00FF00FF
    // both compare as 0xFF00FF.
    const QRgb keyRgb = key.rgb() & 0xFFFFFF;
    for (int y = 0; y < keyed.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x) {
            // Zero also clears the alpha byte, which makes the pixel fully transparent.
            if ((line[x] & 0xFFFFFF) == keyRgb) line[x] = 0;
        }
    }
    slot.keyed = std::move(keyed);
    return slot;
}

QPoint imagePosition(const QRect& item, QRect& caption, QSize image, QPoint margin, int align, bool hasCaption,
                     int gap) {
    const int w = image.width();
    const int h = image.height();
    QPoint at = item.topLeft();
    // A 32 wide image in an item 100 wide starts 34 from the left; an image larger than the item
    // starts outside it.
    const int centreX = item.left() + (item.width() - w) / 2;
    const int centreY = item.top() + (item.height() - h) / 2;
    switch (align) {
        case 0:
            if (hasCaption) {
                at.rx() += margin.x() + gap;
                // With w 32, margin 0 and gap 3 the caption begins 35 further right.
                caption.setLeft(caption.left() + w + margin.x() + gap);
            } else {
                at.setX(centreX);
            }
            at.setY(centreY);
            break;
        case 1:
            at.setX(centreX);
            if (hasCaption) {
                at.setY(item.top() + margin.y());
                caption.setTop(caption.top() + h);
            } else {
                at.setY(centreY);
            }
            break;
        case 2:
            if (hasCaption) {
                // For an item and caption from 0 to 99, margin 3 and w 32, the caption becomes 3
                // to 64 and the image starts at 65. The old left edge is read first because
                // setLeft() overwrites it.
                const int oldLeft = caption.left();
                caption.setLeft(margin.x());
                caption.setRight(caption.right() - (oldLeft + margin.x() + w));
                // QRect::right() is the last column inside the rectangle, hence the + 1.
                at.setX(item.right() + 1 - margin.x() - w);
                at.setY(centreY);
            } else {
                at.setX(centreX);
            }
            break;
        default:
            break;
    }
    return at;
}

void drawDisabledImage(QPainter& painter, const QWidget& widget, QPoint at, const StateImage& image) {
    QImage composed(image.keyed.size(), QImage::Format_ARGB32_Premultiplied);
    composed.fill(Qt::white);
    {
        // The inner block ends this painter before the image is turned into a pixmap.
        QPainter p(&composed);
        p.drawImage(0, 0, image.keyed);
    }
    QStyleOption option;
    option.initFrom(&widget);
    const QPixmap disabled =
        widget.style()->generatedIconPixmap(QIcon::Disabled, QPixmap::fromImage(composed), &option);
    painter.drawPixmap(at, disabled);
}

void drawEmbossedText(QPainter& painter, const QWidget& widget, const QRect& rect, int flags, const QString& text) {
    painter.setPen(widget.palette().color(QPalette::Light));
    painter.drawText(rect.translated(1, 1), flags, text);
    painter.setPen(widget.palette().color(QPalette::Dark));
    painter.drawText(rect, flags, text);
}

}  // namespace isp::window
