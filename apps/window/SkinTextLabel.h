// What the window's two text labels share: a text in a colour of their own,
// left aligned and word-wrapped from the top, in the settings' skin font,
// which is measured only when the label first paints (a hidden or empty
// label then costs nothing at start-up). setFont() replaces the skin font;
// a font the label only inherits does not.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include "apps/window/SkinFont.h"

class QPainter;

namespace isp::window {

class SkinTextLabel : public QWidget {
public:
    QColor labelColor() const { return color_; }

    // The label's font as skinFont(cellHeight, weight); setFont() replaces it.
    void SetSkinFont(int cellHeight, int weight);
    // The font the label draws with.
    QFont labelFont();

    void setText(const QString& text);
    const QString& text() const { return text_; }

protected:
    SkinTextLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {}

    void changeEvent(QEvent* event) override;
    // The text in the label's colour and font over the whole rectangle.
    void drawText(QPainter& painter);

    QColor color_{Qt::black};

private:
    DeferredSkinFont skinFont_;
    QString text_;
};

}  // namespace isp::window
