// A label that paints itself: optionally without background, one line,
// vertically centred and left aligned, in the application's default font
// (the font given to the widget is not used for painting). A label never
// given a text shows its initial text.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace isp::window {

class CLabelEx : public QWidget {
public:
    explicit CLabelEx(const QString& initialText, QWidget* parent = nullptr);

    // Takes effect at the next repaint.
    void SetTransparent(bool transparent) { transparent_ = transparent; }
    // Stores the text and repaints the whole parent window at once.
    void SetLabelText(const QString& text);
    QString shownText() const { return labelText_.isEmpty() ? initialText_ : labelText_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString initialText_;
    QString labelText_;
    bool transparent_ = false;
    QColor background_;
    QColor textColor_;
};

}  // namespace isp::window
