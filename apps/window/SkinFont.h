// Fonts and sizes as the product's settings give them.
//
// A font size in the settings ("ISPMSGFontColorSize", a label's "FontSize",
// the window's fixed 15, 18 and 20) is the height of the font's character
// cell in pixels: ascent plus descent, the line a text takes. Qt's pixel size
// is the smaller em height, so skinFont() picks the pixel size whose line
// height comes closest to the setting, in the platform's default face (the
// application font: fontconfig's sans-serif on Linux). Weights are the
// settings' 100..900 scale (400 normal, 700 bold, 900 heavy).
//
// Control sizes that the window keeps from its original layout are given in
// dialog units of an 8-point dialog font; dialogRect() turns them into pixels.
#pragma once

#include <QFont>
#include <QRect>
#include <optional>

namespace isp::window {

QFont skinFont(int cellHeight, int weight);

// A skinFont() chosen now and measured when it is first used: measuring
// loads a font of its own, which a control that is hidden or has no text in
// the window's first frame need not pay for then.
class DeferredSkinFont {
public:
    void set(int cellHeight, int weight) {
        cellHeight_ = cellHeight;
        weight_ = weight;
        font_.reset();
    }
    void clear() { set(0, 0); }
    bool isSet() const { return cellHeight_ != 0; }
    // skinFont(cellHeight, weight), measured at the first call after set().
    const QFont& font() {
        if (!font_) font_ = skinFont(cellHeight_, weight_);
        return *font_;
    }

private:
    int cellHeight_ = 0;
    int weight_ = 0;
    std::optional<QFont> font_;
};

// Dialog units of the layout to pixels (x: 6 px per 4 units, y: 13 px per 8
// units, rounded to the nearest pixel).
int dialogX(int units);
int dialogY(int units);
QRect dialogRect(int x, int y, int width, int height);

}  // namespace isp::window
