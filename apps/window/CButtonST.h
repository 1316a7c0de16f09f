// The window's other buttons: Exit (an image, another while the mouse is
// over it), the icon buttons (an icon beside the caption) and the caption
// button. Each fills its rectangle with its background colour, draws a thin
// raised edge while the mouse is over it and a sunken one while pressed, and
// clicks on release like any push button; a double click counts as two
// clicks.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QAbstractButton>

#include "apps/window/ButtonImages.h"

namespace isp::window {

class CButtonST : public QAbstractButton {
public:
    static constexpr int kOk = 0;
    static constexpr int kNoSize = 1;
    static constexpr int kBadColorIndex = 3;
    static constexpr int kBadAlign = 4;

    explicit CButtonST(const QString& text, QWidget* parent = nullptr);

    // `second` may be null. The first image shows while the mouse is over
    // the button, the second (else the first) otherwise.
    int SetStateBitmaps(const QImage& first, const QColor& firstKey, const QImage& second, const QColor& secondKey);
    // An icon beside the caption (Qt's standard icons stand in for the
    // program's icon resources).
    void SetIcon(const QIcon& icon, int size = 32);
    int SetImageAlign(int align, bool repaint);
    int SetStateColor(int index, const QColor& color, bool repaint);
    QColor stateColor(int index) const { return colors_[index]; }
    // The size of the icon, else of the first image; unchanged without either.
    void SizeToImage();
    bool mouseOver() const { return mouseOver_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void resetColors();

    int align_ = 0;
    QColor colors_[6];
    StateImage first_, second_;
    QPixmap icon_;
    QPoint margin_{3, 3};
    QPoint pressOffset_{1, 1};
    bool mouseOver_ = false;
};

}  // namespace isp::window
