// What the two skinned button classes share: state images whose key-colour
// pixels are transparent, where an image sits for an alignment, and the
// embossed look of a disabled caption or image.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

class QPainter;
class QWidget;

namespace isp::window {

// The system's key colour of button images.
inline const QColor kKeyColor{255, 0, 255};

// A state image slot: the image with its key-colour pixels made transparent
// (the button keeps its own copy; the holder's image is not changed).
struct StateImage {
    QImage keyed;  // null: empty slot
    bool empty() const { return keyed.isNull(); }
    int width() const { return keyed.width(); }
    int height() const { return keyed.height(); }
};

// Empty for a null image.
StateImage makeStateImage(const QImage& image, const QColor& key);

// Image alignment: 0 left of the caption, 1 above it, 2 right of it, 3 image
// and caption overlap (image at the top-left corner).
// Where the image goes in `item`; moves the edges of `caption` as the
// alignment asks. `gap` is added to the x margin beside a caption.
QPoint imagePosition(const QRect& item, QRect& caption, QSize image, QPoint margin, int align, bool hasCaption,
                     int gap);

// The image composed on a white field and drawn in the platform's disabled look.
void drawDisabledImage(QPainter& painter, const QWidget& widget, QPoint at, const StateImage& image);

// A caption in the embossed look of a disabled control: the highlight colour
// moved by (1, 1), then the shadow colour in place.
void drawEmbossedText(QPainter& painter, const QWidget& widget, const QRect& rect, int flags, const QString& text);

}  // namespace isp::window
