// Finding another program's window by its exact title.
//
// A window manager that reparents puts each client window inside a frame of
// its own, so the root's children are frames, not the windows programs
// create. The search therefore looks at the children of the root and, level
// by level, below them: a frame holds the client one or a few levels down.
//
// Every key event pays for one search, on a desktop with a hundred windows
// or more. So the requests of one level (each window's two title properties
// and its children) go out together and their replies are read together:
// a search costs one round trip per level, not three per window. A window
// manager that keeps the EWMH list of its client windows (_NET_CLIENT_LIST
// on the root) spares even the levels: the clients it lists are looked at
// together with the root's children. Xlib
// cannot keep requests with replies in flight like that, so the finder
// speaks XCB on a connection of its own to the same display.
#pragma once

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <optional>
#include <string_view>

namespace isp::keyblind {

class WindowFinder {
public:
    // Connects to the display `display` is connected to.
    explicit WindowFinder(Display* display);
    ~WindowFinder();
    WindowFinder(const WindowFinder&) = delete;
    WindowFinder& operator=(const WindowFinder&) = delete;

    // False when the finder's own connection failed: it then finds nothing.
    bool connected() const;

    // The window whose _NET_WM_NAME or WM_NAME is exactly `title`: among the
    // children of `root` and the window manager's listed clients first, then
    // among the children of the root's children, and so on down to
    // kFrameDepth levels below them; within a level, the window higher in
    // the stacking order wins. Windows that vanish during the search are
    // skipped. Waits for the server, not for the program owning the window.
    std::optional<Window> find(Window root, std::string_view title) const;

    // How far below a child of the root a client window may sit in a frame.
    static constexpr int kFrameDepth = 3;

private:
    xcb_connection_t* connection_;
    xcb_atom_t netWmName_;
    xcb_atom_t netClientList_;
};

}  // namespace isp::keyblind
