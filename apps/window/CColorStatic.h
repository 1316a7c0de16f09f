// An opaque label: its rectangle filled with the button-face colour taken
// when it was made, and the text in a colour of its own over it, whatever
// lies behind the label.
#pragma once

#include <QColor>
#include <QString>

#include "apps/window/SkinTextLabel.h"

namespace isp::window {

class CColorStatic : public SkinTextLabel {
public:
    explicit CColorStatic(const QString& text, QWidget* parent = nullptr);

    // Stores the colour and repaints the label at once.
    void SetLabelColor(const QColor& color);
    QColor backgroundColor() const { return background_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QColor background_;
};

}  // namespace isp::window
