#include "apps/keyblind/Keyblind.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/XKBlib.h>

#include <cstdio>
#include <cstring>

#include "apps/keyblind/WindowProperties.h"

namespace isp::keyblind {

namespace {
void report(const std::vector<GrabRefusal>& refusals) {
    for (const GrabRefusal& r : refusals) {
        if (r.keycode != 0) {
            std::fprintf(stderr, "keyblind: cannot block %s (keycode %d): %s\n", r.keyName.c_str(), r.keycode,
                         r.reason.c_str());
        } else {
            std::fprintf(stderr, "keyblind: cannot block %s: %s\n", r.keyName.c_str(), r.reason.c_str());
        }
    }
}
}  // namespace

Keyblind::Keyblind(Display* display)
    : display_(display),
      screen_(DefaultScreen(display)),
      root_(RootWindow(display, screen_)),
      grab_(display, root_),
      forwarder_(display, root_),
      painter_(display, screen_) {}

Keyblind::~Keyblind() { stop(); }

std::vector<GrabRefusal> Keyblind::start() {
    // A held key that repeats then reports presses only, not a release and a
    // press per repeat: one message per repeat.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display_, True, &supported);
    // A client using the keyboard extension hears of a changed keyboard map
    // through its events, not through the core MappingNotify.
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (XkbQueryExtension(display_, &opcode, &xkbEventBase_, &error, &major, &minor)) {
        unsigned long changes = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
        XkbSelectEvents(display_, XkbUseCoreKbd, changes, changes);
    } else {
        xkbEventBase_ = -1;
    }
    auto refusals = grab_.grab();

    XSetWindowAttributes attributes{};
    attributes.background_pixel = painter_.pixel(Ink::Face);
    attributes.event_mask = KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
    window_ = XCreateWindow(display_, root_, 0, 0, 2, 2, 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWBackPixel | CWEventMask, &attributes);
    setPlacement(display_, window_, 0, 0, 2, 2);
    setTitle(display_, window_, "Keyblind");
    setUndecorated(display_, window_);
    // No taskbar button, no pager entry, no place in the task switcher.
    setAtomList(display_, window_, "_NET_WM_STATE", {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
    setAtomList(display_, window_, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_UTILITY"});

    menu_ = std::make_unique<PopupMenu>(display_, screen_, painter_,
                                        std::vector<PopupMenu::Item>{{kMenuClose, MenuCommand::Close},
                                                                     {"", MenuCommand::Nothing},
                                                                     {kMenuAbout, MenuCommand::About}});
    about_ = std::make_unique<AboutBox>(display_, screen_, painter_, window_);
    XMapWindow(display_, window_);
    XFlush(display_);
    report(refusals);
    if (!forwarder_.canSearch()) {
        std::fputs("keyblind: cannot open a second connection to the display to look up windows: the Super keys "
                   "are blocked but their events are not forwarded\n",
                   stderr);
    }
    return refusals;
}

bool Keyblind::focusIfNobodyDoes(Window window) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (focus == None || focus == PointerRoot || (ownsFocus_ && focus == window_)) {
        ownsFocus_ = true;
        XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
        XFlush(display_);
        return true;
    }
    return false;
}

void Keyblind::handle(const XEvent& event) {
    if (stopped_) return;
    if (event.type == KeyPress || event.type == KeyRelease) {
        // The grabbed keys come first, whichever window the event names:
        // while the menu holds the keyboard they arrive there.
        if (auto vk = grab_.virtualKeyOf(event.xkey.keycode)) {
            forwarder_.forward(*vk);
            return;
        }
        // Keys typed while a Super key is held arrive at the root, through
        // the grab: they are swallowed too.
        if (event.xkey.window == root_) return;
    }
    if (event.type == MappingNotify) {
        XMappingEvent mapping = event.xmapping;
        XRefreshKeyboardMapping(&mapping);
        if (mapping.request == MappingKeyboard) report(grab_.followKeyboardMap());
        return;
    }
    if (xkbEventBase_ >= 0 && event.type == xkbEventBase_) {
        XkbEvent xkb;
        std::memcpy(&xkb, &event, sizeof event);
        if (xkb.any.xkb_type == XkbMapNotify) XkbRefreshKeyboardMapping(&xkb.map);
        // Also when another keyboard device, with a map of its own, types.
        if (xkb.any.xkb_type == XkbMapNotify || xkb.any.xkb_type == XkbNewKeyboardNotify) {
            report(grab_.followKeyboardMap());
        }
        return;
    }
    bool input = event.type == KeyPress || event.type == KeyRelease || event.type == ButtonPress ||
                 event.type == ButtonRelease || event.type == MotionNotify;
    // The open menu holds pointer and keyboard: every click and key is its.
    if (menu_->isOpen() && (input || event.xany.window == menu_->id())) {
        runCommand(menu_->handle(event));
        return;
    }
    if (event.xany.window == about_->id()) {
        bool wasOpen = about_->isOpen();
        about_->handle(event);
        if (event.type == MapNotify) aboutTookFocus_ = focusIfNobodyDoes(about_->id());
        // The focus goes back where it came from, and only when keyblind
        // gave it to the box: another program's window keeps its focus.
        if (wasOpen && !about_->isOpen() && aboutTookFocus_) {
            aboutTookFocus_ = false;
            XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
        }
        return;
    }
    if (event.xany.window == window_) handleMainWindow(event);
}

void Keyblind::handleMainWindow(const XEvent& event) {
    switch (event.type) {
    case MapNotify:
        focusIfNobodyDoes(window_);
        break;
    case KeyPress: {
        // The About box is modal: the window behind it takes no keys.
        if (about_->isOpen()) break;
        KeySym sym = XLookupKeysym(const_cast<XKeyEvent*>(&event.xkey), 0);
        if (sym == XK_Escape || sym == XK_Return || sym == XK_KP_Enter) finished_ = true;
        break;
    }
    case ButtonRelease:
        if (event.xbutton.button == Button3) {
            if (about_->isOpen()) about_->open();
            else menu_->open(event.xbutton.x_root, event.xbutton.y_root);
        }
        break;
    case ClientMessage:
        if (isCloseRequest(display_, event)) finished_ = true;
        break;
    default:
        break;
    }
}

void Keyblind::runCommand(MenuCommand command) {
    if (command == MenuCommand::Close) finished_ = true;
    if (command == MenuCommand::About) about_->open();
}

void Keyblind::stop() {
    if (stopped_) return;
    stopped_ = true;
    // The keys first, so they work again at once, whatever happens next.
    grab_.release();
    if (menu_) menu_->close();
    about_.reset();
    menu_.reset();
    if (window_ != 0) XDestroyWindow(display_, window_);
    window_ = 0;
    XSync(display_, False);
}

}  // namespace isp::keyblind
