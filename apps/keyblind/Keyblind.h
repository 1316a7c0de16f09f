// keyblind on one X11 display: the Super key grabs, the forwarding, the
// 2 x 2 window with its menu and About box. The event loop and the signals
// are the program's (main.cpp); this class handles one event at a time.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <vector>

#include "apps/keyblind/AboutBox.h"
#include "apps/keyblind/KeyForwarder.h"
#include "apps/keyblind/PopupMenu.h"
#include "apps/keyblind/SuperKeyGrab.h"
#include "apps/keyblind/TextPainter.h"

namespace isp::keyblind {

inline constexpr char kMenuAbout[] = "关于 Keyblind(&A)...";
inline constexpr char kMenuClose[] = "关闭(&C)";

class Keyblind {
public:
    explicit Keyblind(Display* display);
    ~Keyblind();
    Keyblind(const Keyblind&) = delete;
    Keyblind& operator=(const Keyblind&) = delete;

    // Grabs the Super keys, then shows the window: once the window is mapped
    // the keys are blocked. Returns the keys it could not grab.
    std::vector<GrabRefusal> start();

    void handle(const XEvent& event);

    // Escape or Enter on the window, its Close item or a close request.
    bool finished() const { return finished_; }

    bool blocksAnyKey() const { return grab_.blocksAnyKey(); }

    // Releases the grabs and takes the windows down, and waits until the
    // server has done so. Safe to call more than once.
    void stop();

    Window window() const { return window_; }

private:
    void handleMainWindow(const XEvent& event);
    void runCommand(MenuCommand command);
    // Gives `window` the focus where no window manager does; true when it did.
    bool focusIfNobodyDoes(Window window);

    Display* display_;
    int screen_;
    Window root_;
    Window window_ = 0;
    SuperKeyGrab grab_;
    KeyForwarder forwarder_;
    TextPainter painter_;
    std::unique_ptr<PopupMenu> menu_;
    std::unique_ptr<AboutBox> about_;
    // No window manager hands out the focus: keyblind gives its windows the
    // focus itself, so that Escape right after start works there too.
    int xkbEventBase_ = -1;
    bool ownsFocus_ = false;
    bool aboutTookFocus_ = false;
    bool finished_ = false;
    bool stopped_ = false;
};

}  // namespace isp::keyblind
