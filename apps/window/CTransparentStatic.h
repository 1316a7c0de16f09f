// A text drawn straight onto the window's background: characters only, in a
// colour of its own, left aligned and word-wrapped from the top. The widget
// paints no background, so the window's background image shows between the
// characters; a changed text repaints the window's background under the
// label's whole rectangle first, so a shorter text leaves no trace.
#pragma once

#include <QColor>
#include <QString>

#include "apps/window/SkinTextLabel.h"

namespace isp::window {

class CTransparentStatic : public SkinTextLabel {
public:
    explicit CTransparentStatic(const QString& text, QWidget* parent = nullptr);

    // Takes effect at the next repaint.
    void SetLabelColor(const QColor& color) { color_ = color; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace isp::window
