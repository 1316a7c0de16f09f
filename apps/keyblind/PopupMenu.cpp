/*
 * Measures, draws and runs a popup menu in a window of its own. The constructor sizes the window
 * from the labels and creates it unmapped; open places it, maps it and takes the grabs; handle
 * then turns events into a moved highlight, a dismissal or a chosen command. Painting and hit
 * testing both take their rows from itemTop and itemHeight, so a row is hit where it is drawn.
 */
#include "apps/keyblind/PopupMenu.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cctype>

namespace isp::keyblind {

namespace {
constexpr int kSeparatorHeight = 7;
constexpr int kPadX = 24;
constexpr int kPadY = 5;

// The label without its '&', and the index of the byte the '&' marked.
std::string shown(const std::string& label, std::size_t* mark) {
    std::string out;
    *mark = std::string::npos;
    for (std::size_t i = 0; i < label.size(); ++i) {
        // A trailing '&' marks nothing and stays as text; of several marks the last one counts.
        // "关闭(&C)" becomes "关闭(C)" with mark 7: two characters of three bytes each, then the
        // bracket.
        if (label[i] == '&' && i + 1 < label.size()) {
            *mark = out.size();
            continue;
        }
        out += label[i];
    }
    return out;
}

// Gives the access key in lower case, to match the unshifted letter keysyms in handle, or 0 for a
// label without a mark. The cast to unsigned char is needed because tolower is undefined for the
// negative values a UTF-8 byte can have as a char.
char accessKey(const std::string& label) {
    std::size_t mark = 0;
    std::string text = shown(label, &mark);
    return mark == std::string::npos ? 0 : static_cast<char>(std::tolower(static_cast<unsigned char>(text[mark])));
}
}  // namespace

PopupMenu::PopupMenu(Display* display, int screen, TextPainter& painter, std::vector<Item> items)
    : display_(display), painter_(painter), items_(std::move(items)) {
    int widest = 0;
    for (const Item& item : items_) {
        std::size_t mark = 0;
        widest = std::max(widest, painter_.width(shown(item.label, &mark)));
    }
    width_ = widest + 2 * kPadX;
    for (std::size_t i = 0; i < items_.size(); ++i) height_ += itemHeight(static_cast<int>(i));
    // Two pixels above the first row, where itemTop starts, and two below the last. With rows of
    // 25, 7 and 25 the tops are 2, 27 and 34 and the height is 61.
    height_ += 4;

    XSetWindowAttributes attributes{};
    // Keeps the window manager from placing or decorating the menu, so the position set in open
    // holds.
    attributes.override_redirect = True;
    attributes.background_pixel = painter_.pixel(Ink::Face);
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                            LeaveWindowMask;
    window_ = XCreateWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width_),
                            static_cast<unsigned>(height_), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
}

PopupMenu::~PopupMenu() { XDestroyWindow(display_, window_); }

int PopupMenu::itemHeight(int index) const {
    return items_[index].command == MenuCommand::Nothing ? kSeparatorHeight : painter_.lineHeight() + 2 * kPadY;
}

int PopupMenu::itemTop(int index) const {
    int top = 2;
    for (int i = 0; i < index; ++i) top += itemHeight(i);
    return top;
}

int PopupMenu::itemAt(int x, int y) const {
    if (x < 0 || x >= width_) return -1;
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
        int top = itemTop(i);
        if (y >= top && y < top + itemHeight(i)) return items_[i].command == MenuCommand::Nothing ? -1 : i;
    }
    return -1;
}

void PopupMenu::open(int rootX, int rootY) {
    Screen* screen = DefaultScreenOfDisplay(display_);
    // The inner max keeps the upper bound from falling below 0 when the menu is larger than the
    // screen, which std::clamp does not allow. A click at 1900 on a 1920 wide screen puts a 200
    // wide menu at 1720.
    int x = std::clamp(rootX, 0, std::max(0, WidthOfScreen(screen) - width_));
    int y = std::clamp(rootY, 0, std::max(0, HeightOfScreen(screen) - height_));
    XMoveWindow(display_, window_, x, y);
    // Must come before the grabs: the server refuses a grab on a window that is not viewable.
    XMapRaised(display_, window_);
    highlight_ = -1;
    open_ = true;
    // A click anywhere else closes the menu, and its keys reach it wherever
    // the focus is.
    XGrabPointer(display_, window_, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                 GrabModeAsync, None, None, CurrentTime);
    XGrabKeyboard(display_, window_, True, GrabModeAsync, GrabModeAsync, CurrentTime);
}

void PopupMenu::close() {
    if (!open_) return;
    open_ = false;
    XUngrabPointer(display_, CurrentTime);
    XUngrabKeyboard(display_, CurrentTime);
    XUnmapWindow(display_, window_);
    XFlush(display_);
}

void PopupMenu::paint() {
    painter_.fill(window_, 0, 0, width_, height_, Ink::Face);
    painter_.frame(window_, 0, 0, width_, height_, Ink::Shadow);
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
        int top = itemTop(i);
        if (items_[i].command == MenuCommand::Nothing) {
            painter_.fill(window_, 4, top + kSeparatorHeight / 2, width_ - 8, 1, Ink::Shadow);
            continue;
        }
        bool lit = i == highlight_;
        if (lit) painter_.fill(window_, 2, top, width_ - 4, itemHeight(i), Ink::Highlight);
        std::size_t mark = 0;
        std::string text = shown(items_[i].label, &mark);
        Ink ink = lit ? Ink::HighlightText : Ink::Text;
        int baseline = top + kPadY + painter_.ascent();
        painter_.text(window_, kPadX, baseline, text, ink);
        if (mark != std::string::npos) {
            // The underline starts where the text before the mark ends. Only one byte is measured
            // for its length, so an access key has to be a single-byte character.
            int left = kPadX + painter_.width(std::string_view(text).substr(0, mark));
            int under = painter_.width(std::string_view(text).substr(mark, 1));
            painter_.fill(window_, left, baseline + 2, under, 1, ink);
        }
    }
}

// Closes before returning, so the pointer and keyboard are free again when the caller runs the
// command.
MenuCommand PopupMenu::choose(int index) {
    close();
    return index >= 0 ? items_[index].command : MenuCommand::Nothing;
}

void PopupMenu::moveHighlight(int step) {
    int count = static_cast<int>(items_.size());
    int i = highlight_;
    for (int n = 0; n < count; ++n) {
        // Without a highlight, Down enters at the first item and Up at the last. Otherwise the
        // step wraps, and adding count keeps the remainder from going negative: of 3 items, Up
        // from 0 gives (0 - 1 + 3) % 3 = 2. Separators are stepped over, and the loop bound ends
        // the search even if there is nothing else.
        i = i < 0 ? (step > 0 ? 0 : count - 1) : (i + step + count) % count;
        if (items_[i].command != MenuCommand::Nothing) break;
    }
    highlight_ = i;
    paint();
}

MenuCommand PopupMenu::handle(const XEvent& event) {
    if (!open_) return MenuCommand::Nothing;
    switch (event.type) {
    case Expose:
        // A count of 0 marks the last Expose of a series, so one repaint covers them all.
        if (event.xexpose.window == window_ && event.xexpose.count == 0) paint();
        break;
    case MotionNotify: {
        // The pointer grab passes on events for this client's other windows with coordinates
        // relative to those, so x and y mean a menu position only when the window matches.
        int at = event.xmotion.window == window_ ? itemAt(event.xmotion.x, event.xmotion.y) : -1;
        if (at != highlight_) {
            highlight_ = at;
            paint();
        }
        break;
    }
    case ButtonPress:
        // Clicks over other programs are reported relative to the menu window, so the window alone
        // does not tell inside from outside; the bounds are needed too.
        if (event.xbutton.window != window_ || event.xbutton.x < 0 || event.xbutton.y < 0 ||
            event.xbutton.x >= width_ || event.xbutton.y >= height_) {
            close();
        }
        break;
    case ButtonRelease:
        if (event.xbutton.window == window_) {
            int at = itemAt(event.xbutton.x, event.xbutton.y);
            // The row under the release counts, not the one pressed. A release on a separator
            // leaves the menu open.
            if (at >= 0) return choose(at);
        }
        break;
    case KeyPress: {
        KeySym sym = XLookupKeysym(const_cast<XKeyEvent*>(&event.xkey), 0);
        if (sym == XK_Escape) close();
        else if (sym == XK_Down) moveHighlight(1);
        else if (sym == XK_Up) moveHighlight(-1);
        else if ((sym == XK_Return || sym == XK_KP_Enter || sym == XK_space) && highlight_ >= 0) return choose(highlight_);
        else if (sym >= XK_a && sym <= XK_z) {
            for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
                // Letter keysyms have the values of their ASCII characters, so the cast compares
                // directly. The first item with a matching key wins.
                if (accessKey(items_[i].label) == static_cast<char>(sym)) return choose(i);
            }
        }
        break;
    }
    default:
        break;
    }
    return MenuCommand::Nothing;
}

}  // namespace isp::keyblind
