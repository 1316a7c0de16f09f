#include "apps/keyblind/XErrorTrap.h"

#include <cstdio>
#include <cstdlib>

namespace isp::keyblind {

namespace {
XErrorTrap* activeTrap = nullptr;

int onIoError(Display*) {
    std::fputs("keyblind: lost the connection to the X11 display\n", stderr);
    std::_Exit(1);
}
}  // namespace

int onXError(Display* display, XErrorEvent* event) {
    if (activeTrap != nullptr) {
        if (activeTrap->firstError_ == Success) activeTrap->firstError_ = event->error_code;
        return 0;
    }
    // The target of a message may close between the search and the send.
    if (event->error_code == BadWindow) return 0;
    char text[160];
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::fprintf(stderr, "keyblind: X error: %s (request %d)\n", text, event->request_code);
    return 0;
}

void installErrorHandlers() {
    XSetErrorHandler(onXError);
    XSetIOErrorHandler(onIoError);
}

XErrorTrap::XErrorTrap(Display* display) : display_(display), outer_(activeTrap) {
    activeTrap = this;
}

XErrorTrap::~XErrorTrap() {
    // Errors of requests still in flight belong to this trap, not to whoever
    // comes next.
    XSync(display_, False);
    activeTrap = outer_;
}

int XErrorTrap::sync() {
    XSync(display_, False);
    return firstError_;
}

}  // namespace isp::keyblind
