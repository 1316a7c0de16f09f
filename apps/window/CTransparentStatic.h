// A text drawn straight onto the window's background: characters only, in a
// colour of its own, left aligned and word-wrapped from the top. The widget
// paints no background, so the window's background image shows between the
// characters; a changed text repaints the window's background under the
// label's whole rectangle first, so a shorter text leaves no trace.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include "apps/window/SkinFont.h"

namespace isp::window {

class CTransparentStatic : public QWidget {
public:
    explicit CTransparentStatic(const QString& text, QWidget* parent = nullptr);

    // Takes effect at the next repaint.
    void SetLabelColor(const QColor& color) { color_ = color; }
    QColor labelColor() const { return color_; }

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
};

}  // namespace isp::window
