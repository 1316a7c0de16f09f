#include "apps/window/SkinImage.h"

#include <QFile>
#include <QPainter>
#include <array>

#include "core/files/FileLookup.h"

namespace isp::window {

namespace fs = std::filesystem;

namespace {

// Bits per pixel a BMP file declares (its header's biBitCount), 0 for other
// files: Qt reads a 24-bit BMP into 32-bit pixels.
int bmpBitCount(const fs::path& path) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QByteArray head = file.read(30);
    if (head.size() < 30 || head[0] != 'B' || head[1] != 'M') return 0;
    return static_cast<unsigned char>(head[28]) | (static_cast<unsigned char>(head[29]) << 8);
}

QImage toLayout(QImage decoded, int declaredBits) {
    if (decoded.hasAlphaChannel()) return decoded.convertToFormat(QImage::Format_ARGB32);
    switch (decoded.format()) {
        case QImage::Format_Mono:
        case QImage::Format_MonoLSB:
        case QImage::Format_Indexed8:
        case QImage::Format_RGB16:
        case QImage::Format_RGB555:
        case QImage::Format_RGB888:
            return decoded;
        case QImage::Format_RGB32:
            if (declaredBits == 24) return decoded.convertToFormat(QImage::Format_RGB888);
            return decoded;
        default:
            return decoded.convertToFormat(QImage::Format_RGB32);
    }
}

}  // namespace

int SkinImage::Load(const fs::path& path) {
    image_ = QImage();
    if (path.empty()) return kFailed;
    fs::path found = path;
    std::error_code ec;
    if (!fs::exists(found, ec)) {
        const std::optional<fs::path> other = config::findPathIgnoreCase(path.parent_path(), path.filename().string());
        if (!other) return kFailed;
        found = *other;
    }
    QImage decoded(QString::fromStdString(found.string()));
    if (decoded.isNull()) return kFailed;
    image_ = toLayout(std::move(decoded), bmpBitCount(found));
    return image_.isNull() ? kFailed : kLoaded;
}

void SkinImage::DrawStretched(QPainter& painter, const QRect& destination, const QRect& source) const {
    if (empty()) return;
    const QPainter::CompositionMode mode = painter.compositionMode();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(destination, image_, source);
    painter.setCompositionMode(mode);
}

}  // namespace isp::window
