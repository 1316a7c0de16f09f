// A single-line field that takes only hexadecimal digits as typed input.
//
// Typed characters other than 0-9, a-f, A-F and backspace are dropped
// silently; that includes the control characters of the clipboard
// shortcuts, so Ctrl+C, Ctrl+V and Ctrl+X do nothing here. Keys that type
// nothing (arrows, Home, End, Delete, Tab, Enter, Escape) work as usual.
// Text set by the program or pasted from the context menu is not filtered.
// With upper case set, typed letters show in upper case (set text is the
// setter's business).
#pragma once

#include <QLineEdit>

namespace isp::window {

class C_HexEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit C_HexEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}
    void setUpperCase(bool on) { upper_ = on; }
    bool upperCase() const { return upper_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool upper_ = false;
};

}  // namespace isp::window
