#include "apps/keyblind/WindowFinder.h"

#include "apps/keyblind/XErrorTrap.h"

#include <X11/Xatom.h>

#include <cstring>
#include <vector>

namespace isp::keyblind {

WindowFinder::WindowFinder(Display* display)
    : display_(display), netWmName_(XInternAtom(display, "_NET_WM_NAME", False)) {}

std::optional<Window> WindowFinder::find(Window root, std::string_view title) const {
    XErrorTrap trap(display_);
    return findBelow(root, title, 0);
}

std::optional<Window> WindowFinder::findBelow(Window parent, std::string_view title, int depth) const {
    Window rootReturn = 0, parentReturn = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, parent, &rootReturn, &parentReturn, &children, &count) == 0) return std::nullopt;
    std::vector<Window> list(children, children + count);
    if (children != nullptr) XFree(children);
    // XQueryTree lists bottom to top; the window on top is the likeliest.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (hasTitle(*it, title)) return *it;
        if (depth < kFrameDepth) {
            if (auto found = findBelow(*it, title, depth + 1)) return found;
        }
    }
    return std::nullopt;
}

bool WindowFinder::hasTitle(Window window, std::string_view title) const {
    return propertyIs(window, netWmName_, title) || propertyIs(window, XA_WM_NAME, title);
}

bool WindowFinder::propertyIs(Window window, Atom property, std::string_view text) const {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, bytesAfter = 0;
    unsigned char* data = nullptr;
    // One 32-bit unit more than the text needs: a longer title shows as
    // bytes left over, so a prefix never matches.
    long units = static_cast<long>(text.size() / 4 + 2);
    int status = XGetWindowProperty(display_, window, property, 0, units, False, AnyPropertyType, &type, &format,
                                    &items, &bytesAfter, &data);
    // Any 8-bit text type: UTF8_STRING, STRING, COMPOUND_TEXT spell an ASCII
    // title with the same bytes.
    bool same = status == Success && data != nullptr && format == 8 && bytesAfter == 0 && items == text.size() &&
                std::memcmp(data, text.data(), text.size()) == 0;
    if (data != nullptr) XFree(data);
    return same;
}

}  // namespace isp::keyblind
