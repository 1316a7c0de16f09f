// The window's message boxes, behind an interface so tests can answer them.
// Every box is modal and shown on the UI thread.
#pragma once

#include <QString>

class QWidget;

namespace isp::window {

class Boxes {
public:
    enum class Icon { None, Information, Error };
    virtual ~Boxes() = default;
    // A message with an OK button.
    virtual void message(const QString& text, const QString& caption, Icon icon) = 0;
    // True for Yes.
    virtual bool yesNo(const QString& text, const QString& caption) = 0;
    // True for OK.
    virtual bool okCancel(const QString& text, const QString& caption) = 0;
    virtual void about(const QString& title, const QString& text) = 0;
};

// QMessageBox over `parent`.
class QtBoxes final : public Boxes {
public:
    explicit QtBoxes(QWidget* parent) : parent_(parent) {}
    void message(const QString& text, const QString& caption, Icon icon) override;
    bool yesNo(const QString& text, const QString& caption) override;
    bool okCancel(const QString& text, const QString& caption) override;
    void about(const QString& title, const QString& text) override;

private:
    QWidget* parent_;
};

}  // namespace isp::window
