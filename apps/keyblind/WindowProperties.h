// The few window-manager properties keyblind's windows carry.
#pragma once

#include <X11/Xlib.h>

#include <initializer_list>
#include <string>

namespace isp::keyblind {

// _NET_WM_NAME in UTF-8, and WM_NAME in the ICCCM text types for window
// managers that read only that.
void setTitle(Display* display, Window window, const std::string& utf8);

// A property holding a list of atoms given by name (_NET_WM_STATE,
// _NET_WM_WINDOW_TYPE, WM_PROTOCOLS ...).
void setAtomList(Display* display, Window window, const char* property, std::initializer_list<const char*> names);

// Position and size the window manager should keep, with the class, the
// process id and the input hint every window of ours has.
void setPlacement(Display* display, Window window, int x, int y, int width, int height);

// No frame and no caption (the Motif hints most window managers follow).
void setUndecorated(Display* display, Window window);

// Whether `event` is the window manager's (or another program's) request to
// close the window.
bool isCloseRequest(Display* display, const XEvent& event);

}  // namespace isp::keyblind
