#include "apps/window/SkinImage.h"

#include <QFile>
#include <QPainter>
#include <array>

#include "core/files/FileLookup.h"

namespace isp::window {

namespace fs = std::filesystem;

namespace {

// Bits per pixel a BMP file declares (its header's biBitCount): Qt reads a
// 24-bit BMP into 32-bit pixels.
int bmpBitCount(const QByteArray& bytes) {
    if (bytes.size() < 30) return 0;
    return static_cast<unsigned char>(bytes[28]) | (static_cast<unsigned char>(bytes[29]) << 8);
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
    QFile file(QString::fromStdString(found.string()));
    if (!file.open(QIODevice::ReadOnly)) return kFailed;
    const QByteArray bytes = file.readAll();
    // A BMP (all the skin images a package holds) goes straight to Qt's own
    // reader: naming the format spares the search through the image plugins,
    // which would cost more than the decoding.
    const bool bmp = bytes.startsWith("BM");
    QImage decoded = QImage::fromData(bytes, bmp ? "BMP" : nullptr);
    if (decoded.isNull()) return kFailed;
    image_ = toLayout(std::move(decoded), bmp ? bmpBitCount(bytes) : 0);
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
