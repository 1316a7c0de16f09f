/*
 * Acts as one client on an X server over a single Xlib connection: it makes windows, injects input
 * through XTest and sorts incoming events into lists. Those lists grow only inside waitUntil,
 * which drains the event queue and then tests the caller's condition, so a test acts first and
 * waits afterwards. Property and focus queries ask the server directly and leave the lists alone.
 */
#include "tests/support/X11TestClient.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <algorithm>
#include <stdexcept>

namespace isp::test {

X11TestClient::X11TestClient(const std::string& displayName) : display_(XOpenDisplay(displayName.c_str())) {
    if (display_ == nullptr) throw std::runtime_error("cannot open display " + displayName);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) throw std::runtime_error("no XTest");
    // Map and unmap events of the root's children come from this selection. The sync puts it in
    // force before the constructor returns, so windows mapped from then on are reported.
    XSelectInput(display_, root(), SubstructureNotifyMask);
    XSync(display_, False);
}

// Closing the connection also destroys the windows this client created.
X11TestClient::~X11TestClient() { XCloseDisplay(display_); }

Window X11TestClient::createWindow(const std::string& title, const std::string& titleProperty, Window parent, int x,
                                   int y) {
    XSetWindowAttributes attributes{};
    // ClientMessage has no mask of its own; one sent with an empty mask reaches the client that
    // created the window.
    attributes.event_mask = KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask;
    attributes.background_pixel = WhitePixel(display_, DefaultScreen(display_));
    Window window = XCreateWindow(display_, parent != 0 ? parent : root(), x, y, 200, 100, 0, CopyFromParent,
                                  InputOutput, CopyFromParent, CWEventMask | CWBackPixel, &attributes);
    if (!title.empty()) {
        if (titleProperty == "_NET_WM_NAME" || titleProperty == "both") {
            XChangeProperty(display_, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
        }
        if (titleProperty == "WM_NAME" || titleProperty == "both") XStoreName(display_, window, title.c_str());
    }
    // The title is set before mapping, so whoever reacts to the map event finds it in place.
    XMapWindow(display_, window);
    ownWindows_.push_back(window);
    XSync(display_, False);
    return window;
}

void X11TestClient::focus(Window window) {
    // Focus needs a viewable window; wait for its MapNotify.
    bool mapped = waitUntil([&] {
        XWindowAttributes a{};
        XGetWindowAttributes(display_, window, &a);
        return a.map_state == IsViewable;
    });
    if (!mapped) throw std::runtime_error("window never became viewable");
    // Focusing a window that is not viewable is a BadMatch error, which Xlib's default handler
    // answers by ending the process.
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
}

unsigned X11TestClient::keycode(const char* keysymName) const {
    // An unknown name, or a symbol on no key of the current layout, gives 0, which key() turns
    // into an exception.
    return XKeysymToKeycode(display_, XStringToKeysym(keysymName));
}

// No modifier is added: where "a" and "A" share a key, both names send the same event.
void X11TestClient::key(const char* keysymName, bool press) {
    unsigned code = keycode(keysymName);
    if (code == 0) throw std::runtime_error(std::string("no key for ") + keysymName);
    keycodeEvent(code, press);
}

void X11TestClient::keycodeEvent(unsigned code, bool press) {
    XTestFakeKeyEvent(display_, code, press ? True : False, CurrentTime);
    // The flush sends the request but does not wait for its effect; that is left to waitUntil.
    XFlush(display_);
}

void X11TestClient::tap(const char* keysymName) {
    key(keysymName, true);
    key(keysymName, false);
}

void X11TestClient::movePointer(int x, int y) {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    XFlush(display_);
}

void X11TestClient::button(unsigned number, bool press) {
    XTestFakeButtonEvent(display_, number, press ? True : False, CurrentTime);
    XFlush(display_);
}

void X11TestClient::record(const XEvent& event) {
    switch (event.type) {
    case ClientMessage: {
        ReceivedMessage m;
        m.window = event.xclient.window;
        m.type = event.xclient.message_type;
        m.format = event.xclient.format;
        std::copy(std::begin(event.xclient.data.l), std::end(event.xclient.data.l), m.data);
        messages_.push_back(m);
        break;
    }
    case KeyPress:
    case KeyRelease:
        keys_.push_back({event.xkey.window, event.type == KeyPress, event.xkey.keycode});
        break;
    case MapNotify:
        // A window that selects StructureNotify reports its mapping a second time, with itself as
        // `event`. Taking only the root's report records each mapping once.
        if (event.xmap.event == root()) mapped_.push_back(event.xmap.window);
        break;
    case UnmapNotify:
        if (event.xunmap.event == root()) unmapped_.push_back(event.xunmap.window);
        break;
    case FocusIn:
        focused_.push_back(event.xfocus.window);
        break;
    default:
        break;
    }
}

// Events are drained before each test of `done`, so it sees current lists. The test comes before
// the time check, so even a zero limit tries it once.
bool X11TestClient::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            record(event);
        }
        if (done()) return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // `done` may ask for server state that brings no event, and its round trips can move
        // events into Xlib's queue, where poll cannot see them. Waits are therefore cut to 100 ms:
        // with 250 ms left, the condition is tried again after at most 100.
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(std::min<long>(left.count(), 100)));
    }
}

// The mapped, unmapped and focused lists stay, so their older entries are still there after a
// clear.
void X11TestClient::clearRecords() {
    messages_.clear();
    keys_.clear();
}

// The length 1024 counts 32-bit units, so text is cut after 4096 bytes. A property that does not
// exist leaves `data` null and gives none, while one that exists but is empty gives an empty text.
std::optional<std::string> X11TestClient::textProperty(Window window, const char* property) const {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, atom(property), 0, 1024, False, AnyPropertyType, &type, &format, &items,
                           &after, &data) != Success || data == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> text;
    if (format == 8) text = std::string(reinterpret_cast<char*>(data), items);
    XFree(data);
    return text;
}

std::vector<long> X11TestClient::longProperty(Window window, const char* property) const {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display_, window, atom(property), 0, 1024, False, AnyPropertyType, &type, &format, &items,
                           &after, &data) == Success && data != nullptr) {
        // Xlib hands format 32 values over as an array of C long, even where long has 64 bits, so
        // the cast must be to long and not to a 32-bit type.
        if (format == 32) values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + items);
        XFree(data);
    }
    return values;
}

// The result may also be None or PointerRoot, which are not windows.
Window X11TestClient::focusedWindow() const {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus;
}

// XSelectInput replaces this client's earlier mask on the window and leaves other clients' masks
// alone. Used on a window from createWindow, it would end the key events recorded for it.
void X11TestClient::watchFocus(Window window) {
    XSelectInput(display_, window, FocusChangeMask | StructureNotifyMask);
    XSync(display_, False);
}

}  // namespace isp::test
