// A private X server for a test: Xvfb on a display number it picks itself,
// so tests run side by side never meet on one display.
#pragma once

#include <sys/types.h>

#include <string>

namespace isp::test {

class XvfbServer {
public:
    // Starts Xvfb and waits until it accepts connections. Throws when Xvfb
    // is missing or does not come up.
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", for DISPLAY and XOpenDisplay.
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace isp::test
