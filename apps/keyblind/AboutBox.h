// The About box: caption "关于 Keyblind", the version line, a line of our
// own and the OK button "确定". Nothing else happens in it.
#pragma once

#include <X11/Xlib.h>

#include "apps/keyblind/TextPainter.h"

namespace isp::keyblind {

inline constexpr char kAboutCaption[] = "关于 Keyblind";
inline constexpr char kAboutVersionLine[] = "Keyblind，1.0 版";
inline constexpr char kAboutNoteLine[] = "运行期间屏蔽左右两个 Windows 键";
inline constexpr char kAboutOk[] = "确定";

class AboutBox {
public:
    AboutBox(Display* display, int screen, TextPainter& painter, Window owner);
    ~AboutBox();
    AboutBox(const AboutBox&) = delete;
    AboutBox& operator=(const AboutBox&) = delete;

    void open();
    void close();
    bool isOpen() const { return open_; }
    Window id() const { return window_; }

    // Handles an event of the box's window: OK (a click on the button, Enter,
    // Escape or Space) and a close request close it.
    void handle(const XEvent& event);

private:
    void paint();
    bool onButton(int x, int y) const;

    Display* display_;
    TextPainter& painter_;
    Window window_;
    int width_;
    int height_;
    bool open_ = false;
    bool pressed_ = false;
};

}  // namespace isp::keyblind
