#include "apps/window/SkinFont.h"

#include <QApplication>
#include <QFontMetrics>
#include <cmath>

namespace isp::window {

QFont skinFont(int cellHeight, int weight) {
    QFont font = QApplication::font();
    font.setWeight(static_cast<QFont::Weight>(std::clamp(weight <= 0 ? 400 : weight, 1, 1000)));
    const int height = std::max(cellHeight, 1);
    font.setPixelSize(height);
    const int line = QFontMetrics(font).height();
    if (line > 0 && line != height) {
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(double(height) * height / line))));
    }
    return font;
}

int dialogX(int units) { return static_cast<int>(std::lround(units * 6 / 4.0)); }
int dialogY(int units) { return static_cast<int>(std::lround(units * 13 / 8.0)); }

QRect dialogRect(int x, int y, int width, int height) {
    return QRect(dialogX(x), dialogY(y), dialogX(width), dialogY(height));
}

}  // namespace isp::window
