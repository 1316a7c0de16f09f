// Finding another program's window by its exact title.
//
// A window manager that reparents puts each client window inside a frame of
// its own, so the root's children are frames, not the windows programs
// create. The search therefore looks at each child of the root and, where
// that is not the window, below it: a frame holds the client one or a few
// levels down.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string_view>

namespace isp::keyblind {

class WindowFinder {
public:
    explicit WindowFinder(Display* display);

    // The first window, from the top of the stacking order down, whose
    // _NET_WM_NAME or WM_NAME is exactly `title`, among the children of
    // `root` and the windows up to kFrameDepth levels below each of them.
    // Windows that vanish during the search are skipped.
    std::optional<Window> find(Window root, std::string_view title) const;

    // Whether the window's _NET_WM_NAME or WM_NAME is exactly `title`.
    bool hasTitle(Window window, std::string_view title) const;

    // How far below a child of the root a client window may sit in a frame.
    static constexpr int kFrameDepth = 3;

private:
    std::optional<Window> findBelow(Window parent, std::string_view title, int depth) const;
    bool propertyIs(Window window, Atom property, std::string_view text) const;

    Display* display_;
    Atom netWmName_;
};

}  // namespace isp::keyblind
