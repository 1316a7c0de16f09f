// The window's progress bar: a QProgressBar (range, value and palette as
// usual) that paints itself. The bar is the palette's Highlight colour with a
// light top edge and a darker outline, in a white groove with a grey
// outline: the look of Qt's Fusion style, drawn with plain rectangle fills.
// Fusion draws its lines antialiased, one span per pixel, and a 472-pixel
// line makes Qt start its painting worker threads and wait for them in the
// window's first frame.
#pragma once

#include <QProgressBar>

namespace isp::window {

class SkinProgressBar : public QProgressBar {
public:
    explicit SkinProgressBar(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace isp::window
