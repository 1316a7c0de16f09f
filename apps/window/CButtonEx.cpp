/*
 * Paints a button from up to three keyed images and a caption, and reports the click on the press.
 * The setters fill slots and ask for a repaint, and paintEvent() picks the image from the enabled
 * state and the filled slots. Whether the first slot is filled also decides which of two strings
 * holds the caption, so code that needs the text should go through GetCaption(). The hover flag
 * affects only the caption's colour.
 */
#include "apps/window/CButtonEx.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "apps/window/SkinFont.h"

namespace isp::window {

namespace {
// The caption is drawn 2 units smaller than the button's font, heavy.
constexpr int kCaptionShrink = 2;
constexpr int kCaptionWeight = 900;
constexpr int kAlignGap = 3;  // extra margin beside a caption with alignment 0
}  // namespace

CButtonEx::CButtonEx(const QString& text, QWidget* parent) : QWidget(parent), windowText_(text) {
    // Draws over what is there: the window's background shows through the
    // key-colour pixels.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setFocusPolicy(Qt::NoFocus);
}

int CButtonEx::SetStateBitmaps(const QImage& first, const QColor& firstKey, const QImage& second,
                               const QColor& secondKey) {
    first_ = {};
    second_ = {};
    // Both slots are already empty at this point, so a null first image removes the earlier ones
    // and the second image is not looked at.
    if (first.isNull() || first.width() <= 0) return kNoSize;
    first_ = makeStateImage(first, firstKey);
    if (!second.isNull()) second_ = makeStateImage(second, secondKey);
    refreshCaption();
    update();
    return kOk;
}

// A null image just empties the slot. The image is drawn only while a first state image is set, as
// paintEvent() looks at it inside that branch.
int CButtonEx::SetDisabledBitmap(const QImage& image, const QColor& key) {
    disabled_ = {};
    if (!image.isNull()) disabled_ = makeStateImage(image, key);
    refreshCaption();
    update();
    return kOk;
}

int CButtonEx::SetImageAlign(int align, bool repaint) {
    // Only the low byte counts: 256 becomes 0 and is accepted, while -1 becomes 255 and is
    // refused. A refused value leaves the old alignment.
    align &= 0xFF;
    if (align > 3) return kBadAlign;
    align_ = align;
    if (repaint) update();
    return kOk;
}

int CButtonEx::SetStateColor(int index, const QColor& color, bool repaint) {
    // After the mask the index cannot be negative, so the one test against 5 keeps it inside
    // colors_.
    index &= 0xFF;
    if (index > 5) return kBadColorIndex;
    colors_[index] = color;
    if (repaint) update();
    return kOk;
}

// Called after each image change. The test for a non-empty window text matters: once the text has
// moved, a second call would otherwise overwrite the private caption with an empty string.
void CButtonEx::refreshCaption() {
    // The text given before the image moves into the private caption.
    if (!first_.empty() && !windowText_.isEmpty()) {
        caption_ = windowText_;
        windowText_.clear();
    }
}

void CButtonEx::SetCaption(const QString& caption) {
    if (!first_.empty()) {
        caption_ = caption;
        windowText_.clear();
    } else {
        windowText_ = caption;
    }
    update();
}

QString CButtonEx::GetCaption() const { return first_.empty() ? windowText_ : caption_; }

void CButtonEx::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool disabled = !isEnabled();
    const QRect item = rect();
    QRect captionRect = item;
    const QString caption = GetCaption();

    if (!first_.empty()) {
        // With no second image the first one shows in every state, hovered or not.
        const StateImage& chosen = second_.empty() ? first_ : second_;
        // An image made for the disabled state is drawn as it is; without one, the normal image is
        // greyed by the platform's style.
        if (disabled && !disabled_.empty()) {
            const QPoint at = imagePosition(item, captionRect, disabled_.keyed.size(), margin_, align_,
                                            !caption.isEmpty(), kAlignGap);
            painter.drawImage(at, disabled_.keyed);
        } else if (disabled) {
            const QPoint at = imagePosition(item, captionRect, chosen.keyed.size(), margin_, align_,
                                            !caption.isEmpty(), kAlignGap);
            drawDisabledImage(painter, *this, at, chosen);
        } else {
            const QPoint at = imagePosition(item, captionRect, chosen.keyed.size(), margin_, align_,
                                            !caption.isEmpty(), kAlignGap);
            painter.drawImage(at, chosen.keyed);
        }
    }
    if (caption.isEmpty()) return;

    // The shift by pressOffset_ applies in every state, not only during a press. The image is not
    // shifted.
    captionRect.translate(pressOffset_);
    QFont captionFont = font();
    // The size follows the button's own font: a height of 16 asks skinFont() for 14.
    captionFont = skinFont(QFontMetrics(captionFont).height() - kCaptionShrink, kCaptionWeight);
    painter.setFont(captionFont);
    const int flags = Qt::AlignHCenter | Qt::TextWordWrap;
    // Wrapped text can take several lines, so it is measured first and the block is then centred
    // by hand, 2 units left of and above the middle. A text 60 wide in a rectangle of 100 gets dx
    // = 20 - 2 = 18.
    const QRect measured = painter.boundingRect(captionRect, flags, caption);
    const int dx = (captionRect.width() - measured.width()) / 2 - 2;
    const int dy = (captionRect.height() - measured.height()) / 2 - 2;
    const QRect textRect(captionRect.left() + dx, captionRect.top() + dy, measured.width(), measured.height());
    if (disabled) {
        drawEmbossedText(painter, *this, textRect, flags, caption);
    } else {
        painter.setPen(colors_[mouseOver_ ? 1 : 3]);
        painter.drawText(textRect, flags, caption);
    }
}

void CButtonEx::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && isEnabled()) {
        event->accept();
        // Slots connected directly run before this call returns, while the mouse button is still
        // down.
        emit clicked();
        return;
    }
    QWidget::mousePressEvent(event);
}

// Accepted and dropped, as the click was already sent on the press.
void CButtonEx::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

// Qt delivers the second press of a quick pair as a double click. Passing it on makes two fast
// presses give two clicked() signals.
void CButtonEx::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void CButtonEx::enterEvent(QEnterEvent*) {
    mouseOver_ = true;
    update();
}

void CButtonEx::leaveEvent(QEvent*) {
    mouseOver_ = false;
    update();
}

}  // namespace isp::window
