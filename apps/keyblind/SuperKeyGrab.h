// Swallowing both Super keys on an X11 display.
//
// Every keycode that produces Super_L or Super_R (unshifted) is grabbed on
// the root window with every modifier combination. From then on each press
// and release of those keys goes to this client alone, and while one is held
// the server hands this client the whole keyboard, so no Super combination
// reaches any other client, the window manager included.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

namespace isp::keyblind {

// A Super key that could not be grabbed, and why, in words for stderr.
struct GrabRefusal {
    std::string keyName;  // "Super_L", "Super_R"
    int keycode = 0;      // 0 when no key of the keyboard map produces it
    std::string reason;
};

class SuperKeyGrab {
public:
    SuperKeyGrab(Display* display, Window root);
    ~SuperKeyGrab();
    SuperKeyGrab(const SuperKeyGrab&) = delete;
    SuperKeyGrab& operator=(const SuperKeyGrab&) = delete;

    // Grabs the Super keys of the current keyboard map. A key another client
    // already grabs (BadAccess) is refused and left to it; the others are
    // grabbed all the same.
    std::vector<GrabRefusal> grab();

    // Releases every grab this object holds, and waits until the server has
    // done so: the keys work again for everyone on return.
    void release();

    // After a change of the keyboard map: grabs anew when the keys that
    // produce Super are no longer the grabbed ones. Empty when nothing changed
    // or every key was grabbed again.
    std::vector<GrabRefusal> followKeyboardMap();

    // 0x5B for a grabbed key producing Super_L, 0x5C for Super_R.
    std::optional<long> virtualKeyOf(unsigned keycode) const;

    bool blocksAnyKey() const { return !grabbed_.empty(); }

private:
    struct SuperKey {
        int keycode;
        long virtualKey;
    };
    std::vector<SuperKey> superKeysOfMap() const;

    Display* display_;
    Window root_;
    std::vector<SuperKey> grabbed_;
    std::vector<SuperKey> wanted_;
};

}  // namespace isp::keyblind
