// One decoded skin image (a window background, a button face). Any format
// Qt's image readers decode (BMP, PNG, JPEG, GIF) loads; the pixels are kept
// in one of three layouts:
//   - with an alpha channel: 32-bit ARGB, not premultiplied, hasAlpha();
//   - indexed (1 or 8 bit, palette kept), 16-bit and 24-bit RGB: as they are;
//   - anything else: 32-bit RGB.
// A file that is missing or cannot be decoded leaves the holder empty
// (null image, 0 x 0) and says nothing: a window without its skin still
// opens, and each user copes with an empty image.
#pragma once

#include <QImage>
#include <QRect>
#include <filesystem>

class QPainter;

namespace isp::window {

class SkinImage {
public:
    static constexpr int kLoaded = 0;
    static constexpr int kFailed = 1;

    // Loads `path`; when no file has that exact name, a file of the same
    // folder whose name differs only in letter case. kLoaded or kFailed.
    int Load(const std::filesystem::path& path);
    void clear() { image_ = QImage(); }

    bool empty() const { return image_.isNull(); }
    const QImage& image() const { return image_; }
    int Width() const { return image_.width(); }
    int Height() const { return image_.height(); }
    int bitsPerPixel() const { return empty() ? 0 : image_.depth(); }
    bool hasAlpha() const { return !empty() && image_.hasAlphaChannel(); }

    // Copies the source rectangle onto the destination rectangle, scaled, as
    // an opaque copy. Draws nothing while empty.
    void DrawStretched(QPainter& painter, const QRect& destination, const QRect& source) const;
    // The whole image stretched to `size` as DrawStretched() draws it, in
    // 32-bit RGB pixels. A null image while empty.
    QImage Stretched(const QSize& size) const;

private:
    QImage image_;
};

}  // namespace isp::window
