// Forwarding one swallowed Super key event to the receiving window.
#pragma once

#include <X11/Xlib.h>

#include <optional>

#include "apps/keyblind/WindowFinder.h"

namespace isp::keyblind {

class KeyForwarder {
public:
    KeyForwarder(Display* display, Window root);

    // Looks up the window titled "CustomKeyDlg" anew and, when there is one,
    // sends it the message for `virtualKey` (0x5B or 0x5C) and flushes.
    // Returns the window it was sent to; none when no such window exists, in
    // which case nothing is kept for a window that shows up later.
    std::optional<Window> forward(long virtualKey);

    // False when the window search has no connection of its own: events are
    // then swallowed but reach no window.
    bool canSearch() const { return finder_.connected(); }

    // The message itself, to a known window.
    void send(Window target, long virtualKey);

private:
    Display* display_;
    Window root_;
    Atom messageType_;
    WindowFinder finder_;
};

}  // namespace isp::keyblind
