/*
 * Draws and runs a small dialog made of plain X11 calls. The window is created once, unmapped, and
 * open() and close() merely map and unmap it; handle() ignores events of other windows, and
 * repaints or closes on its own. `pressed_` links a press on the button to its release. Both
 * onButton() and paint() work out the button's place from the bottom right corner, so the two have
 * to agree.
 */
#include "apps/keyblind/AboutBox.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>

#include "apps/keyblind/WindowProperties.h"

namespace isp::keyblind {

namespace {
// The dialog's layout in pixels (its dialog units at the usual 96 dpi).
constexpr int kIconX = 21, kIconY = 21, kIconSize = 32;
constexpr int kTextX = 63, kLine1Y = 21, kLine2Y = 40;
constexpr int kButtonWidth = 75, kButtonHeight = 23, kMargin = 11;
}  // namespace

AboutBox::AboutBox(Display* display, int screen, TextPainter& painter, Window owner)
    : display_(display), painter_(painter) {
    int text = std::max(painter.width(kAboutVersionLine), painter.width(kAboutNoteLine));
    // The wider line sets the width, with 255 as the least: a text of 200 pixels gives 63 + 200 +
    // 22 = 285, one of 150 would give 235 and gets 255.
    width_ = std::max(255, kTextX + text + 2 * kMargin);
    height_ = 101;
    Screen* s = ScreenOfDisplay(display, screen);
    int x = (WidthOfScreen(s) - width_) / 2;
    int y = (HeightOfScreen(s) - height_) / 2;

    XSetWindowAttributes attributes{};
    attributes.background_pixel = painter.pixel(Ink::Face);
    attributes.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
    window_ = XCreateWindow(display, RootWindow(display, screen), x, y, static_cast<unsigned>(width_),
                            static_cast<unsigned>(height_), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWBackPixel | CWEventMask, &attributes);
    // Placement, type and state are set before the first map, since a window manager reads them
    // when the window is mapped.
    setPlacement(display, window_, x, y, width_, height_);
    setTitle(display, window_, kAboutCaption);
    setAtomList(display, window_, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DIALOG"});
    setAtomList(display, window_, "_NET_WM_STATE", {"_NET_WM_STATE_MODAL", "_NET_WM_STATE_SKIP_TASKBAR"});
    XSetTransientForHint(display, window_, owner);
}

AboutBox::~AboutBox() { XDestroyWindow(display_, window_); }

void AboutBox::open() {
    if (open_) {
        XRaiseWindow(display_, window_);
        return;
    }
    open_ = true;
    // A key may have closed the box while the mouse button was held down, which would otherwise
    // leave the button drawn pressed.
    pressed_ = false;
    XMapRaised(display_, window_);
}

void AboutBox::close() {
    if (!open_) return;
    open_ = false;
    XUnmapWindow(display_, window_);
    // Xlib buffers requests; the flush sends the unmap now rather than at some later call.
    XFlush(display_);
}

// At the least width of 255 the button covers x 169 to 243 and y 67 to 89; the right and bottom
// bounds are exclusive.
bool AboutBox::onButton(int x, int y) const {
    int left = width_ - kMargin - kButtonWidth, top = height_ - kMargin - kButtonHeight;
    return x >= left && x < left + kButtonWidth && y >= top && y < top + kButtonHeight;
}

void AboutBox::paint() {
    painter_.fill(window_, 0, 0, width_, height_, Ink::Face);
    // The icon: a key cap.
    painter_.fill(window_, kIconX, kIconY + 4, kIconSize, kIconSize - 8, Ink::Shadow);
    painter_.fill(window_, kIconX + 3, kIconY + 6, kIconSize - 6, kIconSize - 14, Ink::Light);
    painter_.frame(window_, kIconX, kIconY + 4, kIconSize, kIconSize - 8, Ink::Frame);
    painter_.text(window_, kTextX, kLine1Y + painter_.ascent(), kAboutVersionLine, Ink::Text);
    painter_.text(window_, kTextX, kLine2Y + painter_.ascent(), kAboutNoteLine, Ink::Text);
    // The default button: a darker outer frame.
    int left = width_ - kMargin - kButtonWidth, top = height_ - kMargin - kButtonHeight;
    painter_.fill(window_, left, top, kButtonWidth, kButtonHeight, pressed_ ? Ink::Shadow : Ink::Light);
    painter_.frame(window_, left, top, kButtonWidth, kButtonHeight, Ink::Highlight);
    painter_.frame(window_, left + 1, top + 1, kButtonWidth - 2, kButtonHeight - 2, Ink::Highlight);
    int textWidth = painter_.width(kAboutOk);
    painter_.text(window_, left + (kButtonWidth - textWidth) / 2,
                  top + (kButtonHeight - painter_.lineHeight()) / 2 + painter_.ascent(), kAboutOk, Ink::Text);
}

void AboutBox::handle(const XEvent& event) {
    if (event.xany.window != window_) return;
    switch (event.type) {
    case Expose:
        // The server reports uncovered areas in a series; count is 0 on the last, so the whole box
        // is painted once.
        if (event.xexpose.count == 0) paint();
        break;
    case KeyPress: {
        KeySym sym = XLookupKeysym(const_cast<XKeyEvent*>(&event.xkey), 0);
        if (sym == XK_Return || sym == XK_KP_Enter || sym == XK_Escape || sym == XK_space) close();
        break;
    }
    case ButtonPress:
        if (event.xbutton.button == Button1 && onButton(event.xbutton.x, event.xbutton.y)) {
            pressed_ = true;
            paint();
        }
        break;
    case ButtonRelease:
        // A release counts just when the press began on the button; let go elsewhere, it merely
        // redraws the button raised.
        if (event.xbutton.button == Button1 && pressed_) {
            pressed_ = false;
            if (onButton(event.xbutton.x, event.xbutton.y)) close();
            else paint();
        }
        break;
    case ClientMessage:
        if (isCloseRequest(display_, event)) close();
        break;
    default:
        break;
    }
}

}  // namespace isp::keyblind
