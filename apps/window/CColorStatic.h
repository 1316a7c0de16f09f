// An opaque label: its rectangle filled with the button-face colour taken
// when it was made, and the text in a colour of its own over it, whatever
// lies behind the label.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include "apps/window/SkinFont.h"

namespace isp::window {

class CColorStatic : public QWidget {
public:
    explicit CColorStatic(const QString& text, QWidget* parent = nullptr);

    // Stores the colour and repaints the label at once.
    void SetLabelColor(const QColor& color);
    QColor labelColor() const { return color_; }
    QColor backgroundColor() const { return background_; }

    // The label's font as skinFont(cellHeight, weight), measured when the
    // label first paints; setFont() replaces it.
    void SetSkinFont(int cellHeight, int weight);
    // The font the label draws with.
    QFont labelFont();

    void setText(const QString& text);
    const QString& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    DeferredSkinFont skinFont_;
    QString text_;
    QColor color_{Qt::black};
    const QColor background_;
};

}  // namespace isp::window
