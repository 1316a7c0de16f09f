// keyblind: while it runs, neither Super (Windows) key reaches any other
// program on the X11 display; each of their key events goes, as a message,
// to the window titled "CustomKeyDlg" when there is one.
//
// Idle, it sleeps in poll() on the X connection and a signalfd: no timer, no
// wake-up until a key, a click or a signal comes.
#include <X11/Xlib.h>
#include <fontconfig/fontconfig.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "apps/keyblind/Keyblind.h"
#include "apps/keyblind/KeyblindMessage.h"
#include "apps/keyblind/XErrorTrap.h"

namespace {

constexpr int kExitNoX11 = 1;
constexpr int kExitUsage = 2;

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

int noX11(const char* why) {
    std::fprintf(stderr, "keyblind: %s; keyblind can only block keys on X11\n", why);
    return kExitNoX11;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace isp::keyblind;
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::printf("keyblind %s\n", kVersion);
        return 0;
    }
    if (argc > 1) {
        std::fprintf(stderr, "keyblind: unknown argument '%s'\nusage: keyblind [--version]\n", argv[1]);
        return kExitUsage;
    }

    std::setlocale(LC_ALL, "");
    if (!XSupportsLocale()) std::setlocale(LC_ALL, "C");

    if (!isSet("DISPLAY")) {
        if (isSet("WAYLAND_DISPLAY")) return noX11("this Wayland session has no X11 display (DISPLAY is not set)");
        return noX11("no X11 display (DISPLAY is not set)");
    }

    // SIGINT and SIGTERM arrive through a descriptor, so the loop ends them
    // like any other request: grabs released first.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGINT);
    sigaddset(&endSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &endSignals, nullptr);
    int signalFd = signalfd(-1, &endSignals, SFD_CLOEXEC);
    if (signalFd < 0) {
        std::fprintf(stderr, "keyblind: cannot watch for signals: %s\n", std::strerror(errno));
        return 1;
    }

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::string why = std::string("cannot open the X11 display \"") + std::getenv("DISPLAY") + "\"";
        return noX11(why.c_str());
    }
    installErrorHandlers();

    int opcode = 0, event = 0, error = 0;
    if (XQueryExtension(display, "XWAYLAND", &opcode, &event, &error)) {
        std::fputs("keyblind: warning: this X11 display is Xwayland: keys typed into Wayland windows never reach "
                   "X11 and are not blocked\n",
                   stderr);
    }

    int status = 0;
    {
        Keyblind keyblind(display);
        keyblind.start();
        if (!keyblind.blocksAnyKey()) std::fputs("keyblind: no Super key is blocked\n", stderr);

        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {signalFd, POLLIN, 0}};
        while (!keyblind.finished()) {
            // XPending flushes the output and reads what the socket holds.
            while (!keyblind.finished() && XPending(display) > 0) {
                XEvent xevent;
                XNextEvent(display, &xevent);
                keyblind.handle(xevent);
            }
            if (keyblind.finished()) break;
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                std::fprintf(stderr, "keyblind: poll: %s\n", std::strerror(errno));
                status = 1;
                break;
            }
            if (fds[1].revents & POLLIN) {
                signalfd_siginfo info;
                if (read(signalFd, &info, sizeof info) > 0) break;
            }
        }
        keyblind.stop();
    }
    XCloseDisplay(display);
    // Xft's font library keeps caches for the life of the process; handing
    // them back keeps leak checkers quiet about what is not a leak.
    FcFini();
    close(signalFd);
    return status;
}
