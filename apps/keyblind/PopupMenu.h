// The menu a right click on keyblind's window opens: what the system menu of
// its window offers, drawn by keyblind itself.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "apps/keyblind/TextPainter.h"

namespace isp::keyblind {

enum class MenuCommand { Nothing, Close, About };

class PopupMenu {
public:
    // An item's label marks its access key with '&' ("关于 Keyblind(&A)...").
    struct Item {
        std::string label;
        MenuCommand command;  // Nothing: a separator
    };

    PopupMenu(Display* display, int screen, TextPainter& painter, std::vector<Item> items);
    ~PopupMenu();
    PopupMenu(const PopupMenu&) = delete;
    PopupMenu& operator=(const PopupMenu&) = delete;

    // Shows the menu with its top-left corner at the given root position (kept
    // on the screen), and takes pointer and keyboard until it closes.
    void open(int rootX, int rootY);
    void close();
    bool isOpen() const { return open_; }
    Window id() const { return window_; }

    // Handles an event that arrived while the menu is open. Returns the
    // command chosen, Nothing while the user is still choosing or after the menu
    // was dismissed; the menu closes itself either way once a choice is made.
    MenuCommand handle(const XEvent& event);

private:
    int itemAt(int x, int y) const;
    int itemTop(int index) const;
    int itemHeight(int index) const;
    void paint();
    MenuCommand choose(int index);
    void moveHighlight(int step);

    Display* display_;
    TextPainter& painter_;
    std::vector<Item> items_;
    Window window_;
    int width_ = 0;
    int height_ = 0;
    int highlight_ = -1;
    bool open_ = false;
};

}  // namespace isp::keyblind
