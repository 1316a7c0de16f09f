// X errors without the default handler, which ends the process.
//
// Xlib reports errors through one process-wide handler. keyblind installs
// its own once (installErrorHandlers); an XErrorTrap then collects the
// errors of the requests made while it lives, so a caller can tell a refused
// grab or a window that vanished mid-search from success.
#pragma once

#include <X11/Xlib.h>

namespace isp::keyblind {

// Installs the process-wide handlers: an error outside any trap is reported
// on stderr and otherwise ignored (a window that closed between being found
// and being sent a message is not worth a word and is ignored silently); a
// lost connection ends the process with status 1 and says so.
void installErrorHandlers();

class XErrorTrap {
public:
    explicit XErrorTrap(Display* display);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Waits until the server has handled every request sent so far, then
    // returns the error code of the first one it refused since the trap
    // started (Success when none).
    int sync();

    // The first error seen so far without waiting for the server: errors of
    // requests with a reply (properties, the window tree) are already here.
    int firstError() const { return firstError_; }

private:
    Display* display_;
    int firstError_ = Success;
    XErrorTrap* outer_;
    friend int onXError(Display*, XErrorEvent*);
};

}  // namespace isp::keyblind
