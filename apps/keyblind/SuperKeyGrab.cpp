/*
 * Finds the keycodes that act as Super keys and holds a passive grab on each. wanted_ lists what
 * the keyboard map asked for at the last grab, grabbed_ the part the server granted; release and
 * virtualKeyOf work from grabbed_, while followKeyboardMap compares against wanted_.
 */
#include "apps/keyblind/SuperKeyGrab.h"

#include "apps/keyblind/KeyblindMessage.h"
#include "apps/keyblind/XErrorTrap.h"

#include <X11/keysym.h>

#include <algorithm>

namespace isp::keyblind {

namespace {
const char* nameOf(long virtualKey) { return virtualKey == kLeftSuperKey ? "Super_L" : "Super_R"; }
}  // namespace

SuperKeyGrab::SuperKeyGrab(Display* display, Window root) : display_(display), root_(root) {}

SuperKeyGrab::~SuperKeyGrab() { release(); }

std::vector<SuperKeyGrab::SuperKey> SuperKeyGrab::superKeysOfMap() const {
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(display_, &minCode, &maxCode);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
    std::vector<SuperKey> keys;
    if (map == nullptr) return keys;
    // The map is one flat array with perCode symbols per keycode, starting at minCode. With
    // minCode 8 and perCode 7, keycode 133 has its unshifted symbol at (133 - 8) * 7 = 875.
    for (int code = minCode; code <= maxCode && perCode > 0; ++code) {
        // The unshifted symbol is the one the key acts as; a keycode that
        // carries Super only on a shifted level is no Super key.
        KeySym sym = map[(code - minCode) * perCode];
        if (sym == XK_Super_L) keys.push_back({code, kLeftSuperKey});
        if (sym == XK_Super_R) keys.push_back({code, kRightSuperKey});
    }
    XFree(map);
    return keys;
}

std::vector<GrabRefusal> SuperKeyGrab::grab() {
    // Old grabs go first, so keycodes that lost their Super symbol are freed and grabbed_ gets no
    // duplicates.
    release();
    wanted_ = superKeysOfMap();
    std::vector<GrabRefusal> refusals;
    for (long vk : {kLeftSuperKey, kRightSuperKey}) {
        bool present = std::ranges::any_of(wanted_, [vk](const SuperKey& k) { return k.virtualKey == vk; });
        if (!present) refusals.push_back({nameOf(vk), 0, "no key of the keyboard map produces it"});
    }
    for (const SuperKey& key : wanted_) {
        XErrorTrap trap(display_);
        // With owner_events False the key events name the root window, which Keyblind::handle
        // relies on to swallow other keys typed during the grab.
        XGrabKey(display_, key.keycode, AnyModifier, root_, False, GrabModeAsync, GrabModeAsync);
        // Checked one by one: a refusal must name its key and must not undo
        // the grab of the other.
        int error = trap.sync();
        if (error == Success) {
            grabbed_.push_back(key);
        } else if (error == BadAccess) {
            refusals.push_back({nameOf(key.virtualKey), key.keycode, "another program already grabs it"});
        } else {
            refusals.push_back({nameOf(key.virtualKey), key.keycode, "the X server refused the grab"});
        }
    }
    return refusals;
}

void SuperKeyGrab::release() {
    if (grabbed_.empty()) return;
    XErrorTrap trap(display_);
    for (const SuperKey& key : grabbed_) XUngrabKey(display_, key.keycode, AnyModifier, root_);
    grabbed_.clear();
    trap.sync();
}

std::vector<GrabRefusal> SuperKeyGrab::followKeyboardMap() {
    auto now = superKeysOfMap();
    auto same = [](const SuperKey& a, const SuperKey& b) { return a.keycode == b.keycode && a.virtualKey == b.virtualKey; };
    // Compared with wanted_, not grabbed_: a refused key is missing from grabbed_, so each map
    // event would otherwise grab anew and report the same refusal again.
    if (std::ranges::equal(now, wanted_, same)) return {};
    return grab();
}

// Searches only granted grabs, so a key left to another client yields nothing and is not
// forwarded.
std::optional<long> SuperKeyGrab::virtualKeyOf(unsigned keycode) const {
    for (const SuperKey& key : grabbed_) {
        if (static_cast<unsigned>(key.keycode) == keycode) return key.virtualKey;
    }
    return std::nullopt;
}

}  // namespace isp::keyblind
