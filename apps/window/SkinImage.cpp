#include "apps/window/SkinImage.h"

#include <QFile>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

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

std::uint32_t le32(const QByteArray& bytes, qsizetype at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + at;
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}

int le16(const QByteArray& bytes, qsizetype at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + at;
    return p[0] | (p[1] << 8);
}

// The common skin image, an uncompressed 24-bit BMP whose pixels are all in
// the file, decoded straight into the 24-bit layout: one copy per row instead
// of Qt's reader widening every pixel to 32 bits and the layout narrowing it
// back. The result is the same image. Anything else (other depths,
// compression, a short file) answers null and goes to Qt's reader, which
// knows all the variants and their faults.
QImage decodePlainBmp24(const QByteArray& bytes) {
    constexpr qsizetype kFileHeader = 14;
    if (bytes.size() < kFileHeader + 40 || !bytes.startsWith("BM")) return {};
    const std::uint32_t headerSize = le32(bytes, 14);
    if (headerSize < 40 || headerSize > 124) return {};
    const auto width = static_cast<std::int32_t>(le32(bytes, 18));
    const auto height = static_cast<std::int32_t>(le32(bytes, 22));
    if (le16(bytes, 26) != 1 || le16(bytes, 28) != 24 || le32(bytes, 30) != 0) return {};
    constexpr std::int32_t kMaxSide = 16384;
    if (width <= 0 || width > kMaxSide || height == 0 || height < -kMaxSide || height > kMaxSide) return {};
    const int rows = height < 0 ? -height : height;
    const qsizetype stride = (qsizetype(width) * 3 + 3) & ~qsizetype(3);
    const qsizetype offset = le32(bytes, 10);
    if (offset < kFileHeader + qsizetype(headerSize) || offset > bytes.size() ||
        bytes.size() - offset < stride * rows) {
        return {};
    }
    QImage image(width, rows, QImage::Format_RGB888);
    if (image.isNull()) return {};
    const auto* pixels = reinterpret_cast<const unsigned char*>(bytes.constData()) + offset;
    for (int row = 0; row < rows; ++row) {
        // Bottom-up unless the height is negative.
        const unsigned char* in = pixels + stride * (height < 0 ? row : rows - 1 - row);
        unsigned char* out = image.scanLine(row);
        for (int x = 0; x < width; ++x, in += 3, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
    const auto xDots = static_cast<std::int32_t>(le32(bytes, 38));
    const auto yDots = static_cast<std::int32_t>(le32(bytes, 42));
    if (xDots > 0) image.setDotsPerMeterX(xDots);
    if (yDots > 0) image.setDotsPerMeterY(yDots);
    return image;
}

// A 24-bit image widened to 32-bit pixels, row by row on this thread. The
// painter would convert it the same way before drawing, but a large image
// makes it start Qt's worker threads for that, and waiting for them costs the
// first frame more than the copy does.
QImage widenedRgb888(const QImage& image) {
    QImage wide(image.size(), QImage::Format_RGB32);
    if (wide.isNull()) return {};
    // The sizes once, outside the loops: QImage's accessors are calls into Qt.
    const int width = image.width();
    const int height = image.height();
    for (int row = 0; row < height; ++row) {
        const uchar* in = image.constScanLine(row);
        auto* out = reinterpret_cast<QRgb*>(wide.scanLine(row));
        for (int x = 0; x < width; ++x, in += 3) out[x] = qRgb(in[0], in[1], in[2]);
    }
    wide.setDotsPerMeterX(image.dotsPerMeterX());
    wide.setDotsPerMeterY(image.dotsPerMeterY());
    return wide;
}

// A 24-bit image stretched to `size` in 32-bit pixels, in one pass: each
// target pixel takes the source pixel under its centre, in the 16.16 fixed
// point steps of Qt's own unsmoothed scaling, so the pixels are the ones a
// painter draws from the widened image. It spares widening every source
// pixel first and a second pass to scale.
QImage stretchedRgb888(const QImage& image, const QSize& size) {
    QImage out(size, QImage::Format_RGB32);
    if (out.isNull()) return {};
    const int width = size.width();
    const int height = size.height();
    const int sourceWidth = image.width();
    const int sourceHeight = image.height();
    const qreal sx = qreal(sourceWidth) / width;
    const qreal sy = qreal(sourceHeight) / height;
    const auto ix = static_cast<std::uint32_t>(0x10000 * sx);
    const auto iy = static_cast<std::uint32_t>(0x10000 * sy);
    // The source byte of each target column, worked out once for all rows.
    std::vector<int> columns(static_cast<std::size_t>(width));
    std::uint32_t srcx = static_cast<std::uint32_t>(std::ceil(qreal(0.5) * sx * 0x10000) - 1);
    for (int& column : columns) {
        column = 3 * std::min(static_cast<int>(srcx >> 16), sourceWidth - 1);
        srcx += ix;
    }
    std::uint32_t srcy = static_cast<std::uint32_t>(std::ceil(qreal(0.5) * sy * 0x10000) - 1);
    for (int y = 0; y < height; ++y, srcy += iy) {
        const uchar* in = image.constScanLine(std::min(static_cast<int>(srcy >> 16), sourceHeight - 1));
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const uchar* p = in + columns[static_cast<std::size_t>(x)];
            line[x] = qRgb(p[0], p[1], p[2]);
        }
    }
    out.setDotsPerMeterX(image.dotsPerMeterX());
    out.setDotsPerMeterY(image.dotsPerMeterY());
    return out;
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
    if (bmp) {
        if (QImage plain = decodePlainBmp24(bytes); !plain.isNull()) {
            image_ = std::move(plain);
            return kLoaded;
        }
    }
    QImage decoded = QImage::fromData(bytes, bmp ? "BMP" : nullptr);
    if (decoded.isNull()) return kFailed;
    image_ = toLayout(std::move(decoded), bmp ? bmpBitCount(bytes) : 0);
    return image_.isNull() ? kFailed : kLoaded;
}

void SkinImage::DrawStretched(QPainter& painter, const QRect& destination, const QRect& source) const {
    if (empty()) return;
    const QPainter::CompositionMode mode = painter.compositionMode();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (image_.format() == QImage::Format_RGB888) {
        painter.drawImage(destination, widenedRgb888(image_), source);
    } else {
        painter.drawImage(destination, image_, source);
    }
    painter.setCompositionMode(mode);
}

QImage SkinImage::Stretched(const QSize& size) const {
    if (empty() || size.isEmpty()) return {};
    if (image_.format() == QImage::Format_RGB888) return stretchedRgb888(image_, size);
    QImage out(size, QImage::Format_RGB32);
    if (out.isNull()) return {};
    QPainter painter(&out);
    DrawStretched(painter, out.rect(), image_.rect());
    return out;
}

}  // namespace isp::window
