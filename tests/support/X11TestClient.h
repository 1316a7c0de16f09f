// One test's own client on an X server: windows it makes, keys and clicks it
// sends through XTest, and the events it waits for with a time limit.
//
// Waits read events until the condition holds, never sleep: under load a
// test is slower, not wrong.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace isp::test {

// A ClientMessage as the receiving window got it.
struct ReceivedMessage {
    Window window = 0;
    Atom type = 0;
    int format = 0;
    long data[5] = {};
};

// A key event one of the client's windows got.
struct ReceivedKey {
    Window window = 0;
    bool press = false;
    unsigned keycode = 0;
};

class X11TestClient {
public:
    explicit X11TestClient(const std::string& displayName);
    ~X11TestClient();
    X11TestClient(const X11TestClient&) = delete;
    X11TestClient& operator=(const X11TestClient&) = delete;

    Display* display() const { return display_; }
    Window root() const { return DefaultRootWindow(display_); }
    Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

    // A mapped top-level window that records key events and ClientMessages.
    // An empty title sets none; otherwise `titleProperty` names where it
    // goes: "_NET_WM_NAME" (UTF-8), "WM_NAME" or "both".
    Window createWindow(const std::string& title, const std::string& titleProperty = "both", Window parent = 0,
                        int x = 100, int y = 100);
    // Waits until the window is viewable and focuses it.
    void focus(Window window);

    // The keycode of a key symbol name ("Super_L", "e", "Menu").
    unsigned keycode(const char* keysymName) const;
    // Presses (true) or releases a key, or a pointer button, through XTest.
    void key(const char* keysymName, bool press);
    void tap(const char* keysymName);
    void keycodeEvent(unsigned code, bool press);
    void movePointer(int x, int y);
    void button(unsigned number, bool press);

    // Reads events until `done` holds; false when `limit` passed first.
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));

    // Everything recorded so far, oldest first.
    const std::vector<ReceivedMessage>& messages() const { return messages_; }
    const std::vector<ReceivedKey>& keys() const { return keys_; }
    // The root's children mapped so far (SubstructureNotify on the root).
    const std::vector<Window>& mappedTopLevels() const { return mapped_; }
    const std::vector<Window>& unmappedTopLevels() const { return unmapped_; }
    std::vector<Window> focusedWindows() const { return focused_; }
    void clearRecords();

    // A window's property as text (format 8) or as 32-bit values.
    std::optional<std::string> textProperty(Window window, const char* property) const;
    std::vector<long> longProperty(Window window, const char* property) const;
    Window focusedWindow() const;

    // Asks for focus changes of a window another client owns.
    void watchFocus(Window window);

private:
    void record(const XEvent& event);

    Display* display_;
    std::vector<ReceivedMessage> messages_;
    std::vector<ReceivedKey> keys_;
    std::vector<Window> mapped_;
    std::vector<Window> unmapped_;
    std::vector<Window> focused_;
    std::vector<Window> ownWindows_;
};

}  // namespace isp::test
