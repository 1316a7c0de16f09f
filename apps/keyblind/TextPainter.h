// Text and flat shapes for keyblind's small windows, through Xft so that the
// Chinese texts show with whatever font of the system covers them.
#pragma once

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>

#include <string_view>

namespace isp::keyblind {

enum class Ink { Text, Highlight, HighlightText, Face, Shadow, Light, Frame };

class TextPainter {
public:
    TextPainter(Display* display, int screen);
    ~TextPainter();
    TextPainter(const TextPainter&) = delete;
    TextPainter& operator=(const TextPainter&) = delete;

    // Line metrics in pixels; a painter without any font still gives sizes,
    // so the windows keep their layout and only the text is missing.
    int ascent() const;
    int lineHeight() const;
    int width(std::string_view utf8) const;

    void text(Drawable target, int x, int baseline, std::string_view utf8, Ink ink);
    void fill(Drawable target, int x, int y, int width, int height, Ink ink);
    void frame(Drawable target, int x, int y, int width, int height, Ink ink);
    unsigned long pixel(Ink ink) const;

private:
    Display* display_;
    int screen_;
    XftFont* font_ = nullptr;
    XftColor colors_[7]{};
    GC gc_;
};

}  // namespace isp::keyblind
