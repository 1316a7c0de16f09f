#include "apps/keyblind/WindowFinder.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace isp::keyblind {

namespace {

// Whether a property reply holds exactly `text` as 8-bit data. Any 8-bit
// text type counts: UTF8_STRING, STRING and COMPOUND_TEXT spell an ASCII
// title with the same bytes.
bool holds(xcb_get_property_reply_t* reply, std::string_view text) {
    if (reply == nullptr || reply->format != 8 || reply->bytes_after != 0) return false;
    int length = xcb_get_property_value_length(reply);
    return length == static_cast<int>(text.size()) &&
           std::memcmp(xcb_get_property_value(reply), text.data(), text.size()) == 0;
}

// The reply, or none when the window is gone (the error is dropped here, so
// it never reaches the process-wide error handler).
template <typename Reply>
Reply* take(Reply* reply, xcb_generic_error_t* error) {
    std::free(error);
    return reply;
}

}  // namespace

static xcb_atom_t internAtom(xcb_connection_t* connection, std::string_view name) {
    xcb_generic_error_t* error = nullptr;
    auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data());
    auto* reply = take(xcb_intern_atom_reply(connection, cookie, &error), error);
    xcb_atom_t atom = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

WindowFinder::WindowFinder(Display* display)
    : connection_(xcb_connect(DisplayString(display), nullptr)),
      netWmName_(XCB_ATOM_NONE),
      netClientList_(XCB_ATOM_NONE) {
    if (!connected()) return;
    netWmName_ = internAtom(connection_, "_NET_WM_NAME");
    netClientList_ = internAtom(connection_, "_NET_CLIENT_LIST");
}

WindowFinder::~WindowFinder() { xcb_disconnect(connection_); }

bool WindowFinder::connected() const { return xcb_connection_has_error(connection_) == 0; }

std::optional<Window> WindowFinder::find(Window root, std::string_view title) const {
    if (!connected()) return std::nullopt;
    // One 32-bit unit more than the title needs: a longer title shows as
    // bytes left over, so a prefix never matches.
    uint32_t units = static_cast<uint32_t>(title.size() / 4 + 2);
    xcb_generic_error_t* error = nullptr;
    auto rootWindow = static_cast<xcb_window_t>(root);
    auto treeCookie = xcb_query_tree(connection_, rootWindow);
    auto listCookie = xcb_get_property(connection_, 0, rootWindow, netClientList_, XCB_ATOM_WINDOW, 0, 65536);
    auto* top = take(xcb_query_tree_reply(connection_, treeCookie, &error), error);
    auto* clients = take(xcb_get_property_reply(connection_, listCookie, &error), error);
    // xcb lists children bottom to top; the search goes top down.
    std::vector<xcb_window_t> level;
    if (top != nullptr) {
        xcb_window_t* children = xcb_query_tree_children(top);
        for (int i = xcb_query_tree_children_length(top) - 1; i >= 0; --i) level.push_back(children[i]);
        std::free(top);
    }
    // The listed clients, newest first; those that are children of the root
    // are there already and cost nothing more than a second look.
    std::size_t rootChildren = level.size();
    if (clients != nullptr && clients->format == 32) {
        auto* windows = static_cast<xcb_window_t*>(xcb_get_property_value(clients));
        for (int i = xcb_get_property_value_length(clients) / 4 - 1; i >= 0; --i) level.push_back(windows[i]);
    }
    std::free(clients);

    struct Pending {
        xcb_get_property_cookie_t netName;
        xcb_get_property_cookie_t name;
        xcb_query_tree_cookie_t tree;
        bool descend;
    };
    for (int depth = 0; depth <= kFrameDepth && !level.empty(); ++depth) {
        bool lastLevel = depth == kFrameDepth;
        std::vector<Pending> pending;
        pending.reserve(level.size());
        for (std::size_t i = 0; i < level.size(); ++i) {
            xcb_window_t w = level[i];
            Pending p{};
            p.netName = xcb_get_property(connection_, 0, w, netWmName_, XCB_GET_PROPERTY_TYPE_ANY, 0, units);
            p.name = xcb_get_property(connection_, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, units);
            // Below a listed client lie only its own inner windows.
            p.descend = !lastLevel && (depth > 0 || i < rootChildren);
            if (p.descend) p.tree = xcb_query_tree(connection_, w);
            pending.push_back(p);
        }
        // Every reply is read, even after a match, so none is left behind on
        // the connection.
        std::optional<Window> found;
        std::vector<xcb_window_t> next;
        for (std::size_t i = 0; i < pending.size(); ++i) {
            auto* netName = take(xcb_get_property_reply(connection_, pending[i].netName, &error), error);
            auto* name = take(xcb_get_property_reply(connection_, pending[i].name, &error), error);
            if (!found && (holds(netName, title) || holds(name, title))) found = level[i];
            std::free(netName);
            std::free(name);
            if (!pending[i].descend) continue;
            auto* tree = take(xcb_query_tree_reply(connection_, pending[i].tree, &error), error);
            if (tree == nullptr) continue;
            xcb_window_t* children = xcb_query_tree_children(tree);
            for (int c = xcb_query_tree_children_length(tree) - 1; c >= 0; --c) next.push_back(children[c]);
            std::free(tree);
        }
        if (found) return found;
        level = std::move(next);
    }
    return std::nullopt;
}

}  // namespace isp::keyblind
