/*
 * Writes the window-manager properties of a window through Xlib and recognises a close request
 * coming back. The calls share nothing but the display: setPlacement announces WM_DELETE_WINDOW
 * through setAtomList, and isCloseRequest tests for that same atom.
 */
#include "apps/keyblind/WindowProperties.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <vector>

namespace isp::keyblind {

void setTitle(Display* display, Window window, const std::string& utf8) {
    Atom utf8String = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
    char* list[] = {const_cast<char*>(utf8.c_str())};
    XTextProperty text{};
    // A positive result counts characters the locale's encoding could not express, with the
    // property still made, so only negative codes skip WM_NAME. _NET_WM_NAME has been set by then
    // either way.
    if (Xutf8TextListToTextProperty(display, list, 1, XStdICCTextStyle, &text) >= Success) {
        XSetWMName(display, window, &text);
        XFree(text.value);
    }
}

void setAtomList(Display* display, Window window, const char* property, std::initializer_list<const char*> names) {
    std::vector<Atom> atoms;
    for (const char* name : names) atoms.push_back(XInternAtom(display, name, False));
    XChangeProperty(display, window, XInternAtom(display, property, False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
}

void setPlacement(Display* display, Window window, int x, int y, int width, int height) {
    XSizeHints* size = XAllocSizeHints();
    // Minimum and maximum both equal the wanted size: at 300 by 200 the hints allow 300 by 200 and
    // nothing else, which tells the window manager not to offer resizing.
    size->flags = USPosition | USSize | PMinSize | PMaxSize;
    size->x = x;
    size->y = y;
    size->width = size->min_width = size->max_width = width;
    size->height = size->min_height = size->max_height = height;
    XWMHints* hints = XAllocWMHints();
    hints->flags = InputHint | StateHint;
    hints->input = True;
    hints->initial_state = NormalState;
    XClassHint* klass = XAllocClassHint();
    klass->res_name = const_cast<char*>("keyblind");
    klass->res_class = const_cast<char*>("Keyblind");
    XSetWMProperties(display, window, nullptr, nullptr, nullptr, 0, size, hints, klass);
    XFree(size);
    XFree(hints);
    XFree(klass);
    // Xlib takes format 32 data as an array of long, even where long has 64 bits. Passing the
    // address of a pid_t would make it read past the variable.
    long pid = getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    setAtomList(display, window, "WM_PROTOCOLS", {"WM_DELETE_WINDOW"});
}

void setUndecorated(Display* display, Window window) {
    // flags, functions, decorations, input mode, status: decorations only, none.
    long motif[5] = {2, 0, 0, 0, 0};
    Atom atom = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    // The property's type is the _MOTIF_WM_HINTS atom itself, and the count of 5 is in longs, not
    // bytes.
    XChangeProperty(display, window, atom, atom, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(motif), 5);
}

// The format is tested before data.l is read, since the union holds longs only for format 32.
// Other WM_PROTOCOLS messages carry a different atom in l[0] and give false.
bool isCloseRequest(Display* display, const XEvent& event) {
    return event.type == ClientMessage && event.xclient.format == 32 &&
           event.xclient.message_type == XInternAtom(display, "WM_PROTOCOLS", False) &&
           static_cast<Atom>(event.xclient.data.l[0]) == XInternAtom(display, "WM_DELETE_WINDOW", False);
}

}  // namespace isp::keyblind
