/*
 * Measures and draws UTF-8 text through Xft and flat shapes through one graphics context. The font
 * and colours are obtained once in the constructor and freed in the destructor, so the display
 * must outlive the painter. Without a font the metrics fall back to fixed sizes and text draws
 * nothing.
 */
#include "apps/keyblind/TextPainter.h"

#include <string>

namespace isp::keyblind {

namespace {
// Windows' classic dialog colours, in the order of Ink.
const char* const kColorNames[] = {"#000000", "#0078d7", "#ffffff", "#f0f0f0", "#a0a0a0", "#ffffff", "#404040"};
}  // namespace

TextPainter::TextPainter(Display* display, int screen) : display_(display), screen_(screen) {
    // lang=zh-cn makes fontconfig prefer a font that has the Chinese glyphs.
    font_ = XftFontOpenName(display, screen, "sans-serif:lang=zh-cn:pixelsize=13");
    Visual* visual = DefaultVisual(display, screen);
    Colormap colormap = DefaultColormap(display, screen);
    // The 7 has to match the enumerators of Ink, the entries of kColorNames and the size of
    // colors_, since an Ink value is used directly as an index.
    for (int i = 0; i < 7; ++i) XftColorAllocName(display, visual, colormap, kColorNames[i], &colors_[i]);
    gc_ = XCreateGC(display, RootWindow(display, screen), 0, nullptr);
}

TextPainter::~TextPainter() {
    Visual* visual = DefaultVisual(display_, screen_);
    Colormap colormap = DefaultColormap(display_, screen_);
    for (XftColor& color : colors_) XftColorFree(display_, visual, colormap, &color);
    if (font_ != nullptr) XftFontClose(display_, font_);
    XFreeGC(display_, gc_);
}

int TextPainter::ascent() const { return font_ != nullptr ? font_->ascent : 12; }

int TextPainter::lineHeight() const { return font_ != nullptr ? font_->ascent + font_->descent : 15; }

int TextPainter::width(std::string_view utf8) const {
    // Counts bytes, not characters: "关闭" has 6 bytes and measures 42 pixels.
    if (font_ == nullptr) return static_cast<int>(utf8.size()) * 7;
    XGlyphInfo extents{};
    XftTextExtentsUtf8(display_, font_, reinterpret_cast<const FcChar8*>(utf8.data()), static_cast<int>(utf8.size()),
                       &extents);
    // The advance, not the inked width: it includes trailing spaces and tells where the next
    // character starts, which PopupMenu uses to place its underline.
    return extents.xOff;
}

void TextPainter::text(Drawable target, int x, int baseline, std::string_view utf8, Ink ink) {
    if (font_ == nullptr) return;
    XftDraw* draw = XftDrawCreate(display_, target, DefaultVisual(display_, screen_), DefaultColormap(display_, screen_));
    if (draw == nullptr) return;
    XftDrawStringUtf8(draw, &colors_[static_cast<int>(ink)], font_, x, baseline,
                      reinterpret_cast<const FcChar8*>(utf8.data()), static_cast<int>(utf8.size()));
    XftDrawDestroy(draw);
}

unsigned long TextPainter::pixel(Ink ink) const { return colors_[static_cast<int>(ink)].pixel; }

void TextPainter::fill(Drawable target, int x, int y, int width, int height, Ink ink) {
    // Both shapes share gc_, so each sets the foreground before drawing.
    XSetForeground(display_, gc_, pixel(ink));
    XFillRectangle(display_, target, gc_, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
}

void TextPainter::frame(Drawable target, int x, int y, int width, int height, Ink ink) {
    XSetForeground(display_, gc_, pixel(ink));
    // XDrawRectangle covers one pixel more than the size it is given. Passing 99 for a width of
    // 100 keeps the right edge on column 99, inside the area.
    XDrawRectangle(display_, target, gc_, x, y, static_cast<unsigned>(width - 1), static_cast<unsigned>(height - 1));
}

}  // namespace isp::keyblind
