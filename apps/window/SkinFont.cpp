#include "apps/window/SkinFont.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHash>
#include <cmath>

namespace isp::window {

QFont skinFont(int cellHeight, int weight) {
    QFont font = QApplication::font();
    font.setWeight(static_cast<QFont::Weight>(std::clamp(weight <= 0 ? 400 : weight, 1, 1000)));
    const int height = std::max(cellHeight, 1);
    font.setPixelSize(height);
    // Each size is measured once: the measurement loads a font of its own, and
    // the window and its buttons ask for the same few sizes again and again
    // (a button's caption at every paint). The cached fonts are shared, so
    // the controls with one size use one font. The key holds the face too,
    // so a changed application font is measured anew.
    static QHash<QString, QFont> measured;
    const QString key = font.key();
    if (const auto found = measured.constFind(key); found != measured.constEnd()) return *found;
    const int line = QFontMetrics(font).height();
    if (line > 0 && line != height) {
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(double(height) * height / line))));
    }
    measured.insert(key, font);
    return font;
}

int dialogX(int units) { return static_cast<int>(std::lround(units * 6 / 4.0)); }
int dialogY(int units) { return static_cast<int>(std::lround(units * 13 / 8.0)); }

QRect dialogRect(int x, int y, int width, int height) {
    return QRect(dialogX(x), dialogY(y), dialogX(width), dialogY(height));
}

}  // namespace isp::window
