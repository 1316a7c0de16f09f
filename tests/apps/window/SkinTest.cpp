// The skinned controls: image loading, and the pixels the window shows where
// the look is the behaviour (a key colour that shows the background, a text
// that leaves no trace, the disabled image, the white caption).
#include <QBuffer>
#include <QPainter>
#include <QtEndian>
#include <array>
#include <cstring>
#include <QScreen>
#include <QSignalSpy>

#include "apps/window/CButtonEx.h"
#include "apps/window/CButtonST.h"
#include "apps/window/CColorStatic.h"
#include "apps/window/SkinFont.h"
#include "apps/window/SkinImage.h"
#include "apps/window/SkinProgressBar.h"
#include "apps/window/CTransparentStatic.h"
#include "tests/apps/window/WindowFixture.h"

namespace isp::window::test {
namespace {

// Each format is written by Qt and read back through Load(), under a name whose letter case
// differs for start.bmp and alpha.png. On a case-sensitive file system those two load only if the
// folder is searched without regard to case.
TEST(SkinImage, LoadsItsFormatsAndFindsNamesInAnyLetterCase) {
    isp::test::TempDir dir;
    QImage rgb(162, 47, QImage::Format_RGB32);
    rgb.fill(QColor(1, 2, 3));
    ASSERT_TRUE(rgb.save(QString::fromStdString((dir / "start.bmp").string()), "BMP"));
    SkinImage start;
    ASSERT_EQ(start.Load(dir / "Start.bmp"), SkinImage::kLoaded);
    EXPECT_EQ(start.Width(), 162);
    EXPECT_EQ(start.Height(), 47);
    // The 32-bit QImage has no alpha channel, and Qt's BMP writer stores it with 24 bits per
    // pixel, which is the depth expected here.
    EXPECT_EQ(start.bitsPerPixel(), 24);
    EXPECT_FALSE(start.hasAlpha());

    QImage indexed(8, 4, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
    // Every pixel holds index 1, so reading blue at (3, 2) shows that the colour table was loaded
    // and applied, not just the indices.
    indexed.fill(1);
    ASSERT_TRUE(indexed.save(QString::fromStdString((dir / "indexed.bmp").string()), "BMP"));
    SkinImage pal;
    ASSERT_EQ(pal.Load(dir / "indexed.bmp"), SkinImage::kLoaded);
    EXPECT_EQ(pal.bitsPerPixel(), 8);
    EXPECT_EQ(pal.image().pixelColor(3, 2), QColor(0, 0, 255));

    QImage alpha(5, 5, QImage::Format_ARGB32);
    // An alpha of 40 is neither opaque nor fully clear, so the channel carries real information
    // that the PNG has to keep.
    alpha.fill(QColor(10, 20, 30, 40));
    ASSERT_TRUE(alpha.save(QString::fromStdString((dir / "alpha.png").string()), "PNG"));
    SkinImage png;
    ASSERT_EQ(png.Load(dir / "ALPHA.PNG"), SkinImage::kLoaded);
    EXPECT_EQ(png.bitsPerPixel(), 32);
    EXPECT_TRUE(png.hasAlpha());
    EXPECT_EQ(png.image().format(), QImage::Format_ARGB32);

    for (const char* jpegOrGif : {"photo.jpg", "anim.gif"}) {
        QImage small(4, 4, QImage::Format_RGB32);
        small.fill(Qt::white);
        if (!small.save(QString::fromStdString((dir / jpegOrGif).string()))) continue;  // no writer for GIF
        SkinImage other;
        EXPECT_EQ(other.Load(dir / jpegOrGif), SkinImage::kLoaded) << jpegOrGif;
    }

    // Missing, not an image, no name: empty, size 0 x 0.
    isp::test::writeFile(dir / "broken.bmp", "BM not really");
    for (const fs::path& bad : {dir / "missing.bmp", dir / "broken.bmp", fs::path()}) {
        SkinImage holder;
        EXPECT_EQ(holder.Load(bad), SkinImage::kFailed) << bad;
        EXPECT_TRUE(holder.empty());
        EXPECT_EQ(holder.Width(), 0);
    }
}

// Plain 24-bit BMPs take a short way past Qt's reader: the pixels must be
// the ones Qt's reader gives, row padding, row order and short files alike.
TEST(SkinImage, Plain24BitBmpDecodesAsQtReadsIt) {
    isp::test::TempDir dir;
    // The three channels follow different formulas of x and y, so swapped channels, shifted
    // columns or reversed rows change the picture. qRgb() keeps the low eight bits: at x = 7, y =
    // 0 red is 259, stored as 3.
    const auto pattern = [](int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 37 + y, y * 11 + 3, (x ^ y) * 5));
        }
        return image;
    };
    // The reference is brought to RGB888 because the loaded image is compared with it in format as
    // well as in pixels. A file that Qt cannot read stays a null image through the conversion.
    const auto viaQt = [](const QByteArray& bytes) {
        return QImage::fromData(bytes, "BMP").convertToFormat(QImage::Format_RGB888);
    };
    int n = 0;
    // The widths cover every possible row padding: 1 to 4 pixels need 1, 2, 3 and 0 bytes, 5 needs
    // 1 again, and 162 needs 2.
    for (int width : {1, 2, 3, 4, 5, 162}) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(pattern(width, 7).save(&buffer, "BMP"));
        // Byte 28 of a BMP file is the low byte of its bits per pixel. The check makes sure that
        // the writer really produced the 24-bit kind this test is about.
        ASSERT_EQ(static_cast<unsigned char>(bytes[28]), 24);

        // Bottom-up as written, top-down (negative height, rows reversed),
        // and cut short by one byte (Qt's reader decides what that gives).
        QByteArray topDown = bytes;
        // The header names the start of the pixel data at byte 10; reading it avoids assuming a
        // fixed header size.
        const qsizetype offset = qFromLittleEndian<quint32>(bytes.constData() + 10);
        // BMP rows are padded to a multiple of four bytes: width 5 has 15 colour bytes, and (15 +
        // 3) & ~3 gives 16.
        const qsizetype stride = (width * 3 + 3) & ~3;
        // The height is stored at byte 22, and a negative one means that the first stored row is
        // the top one. The loop below reverses the stored rows to match, so both files describe
        // the same picture.
        qToLittleEndian<qint32>(-7, topDown.data() + 22);
        for (int row = 0; row < 7; ++row) {
            std::memcpy(topDown.data() + offset + row * stride, bytes.constData() + offset + (6 - row) * stride,
                        static_cast<std::size_t>(stride));
        }
        // The counter in the name gives each variant its own file, so a failure message names
        // exactly one case.
        for (const QByteArray& file : {bytes, topDown, bytes.left(bytes.size() - 1)}) {
            const fs::path path = dir / ("plain" + std::to_string(n++) + ".bmp");
            isp::test::writeFile(path, file.toStdString());
            SkinImage skin;
            const QImage expected = viaQt(file);
            // Qt's verdict sets the expectation, so a short file may load or fail, as long as both
            // readers agree.
            ASSERT_EQ(skin.Load(path), expected.isNull() ? SkinImage::kFailed : SkinImage::kLoaded) << path;
            EXPECT_EQ(skin.image().size(), expected.size()) << path;
            // Qt leaves the rows a short file lacks undefined: only whole files compare.
            if (file.size() == bytes.size()) {
                EXPECT_EQ(skin.image(), expected) << path;
            }
            EXPECT_EQ(skin.image().format(), expected.format()) << path;
            EXPECT_EQ(skin.image().dotsPerMeterX(), expected.dotsPerMeterX()) << path;
        }
        // The reference is checked too: if Qt's writer or reader altered the pattern, the
        // comparisons above would agree on the wrong pixels.
        EXPECT_EQ(viaQt(bytes), pattern(width, 7).convertToFormat(QImage::Format_RGB888));
    }
}

TEST(ButtonCaption, CloseCaptionIsPrivateWhileAnImageIsSet) {
    CButtonEx button("Start");
    QImage face(10, 10, QImage::Format_RGB32);
    face.fill(Qt::green);
    EXPECT_EQ(button.SetStateBitmaps(face, kKeyColor, QImage(), QColor()), CButtonEx::kOk);
    button.SetCaption("Close");
    EXPECT_EQ(button.GetCaption(), "Close");
    // With an image set, the caption is kept by the button itself and read back through
    // GetCaption(), while the widget's own window text stays empty. Code that looks for the text
    // must not rely on windowText() here.
    EXPECT_TRUE(button.windowText().isEmpty());
    EXPECT_EQ(button.SetStateColor(6, Qt::red, false), 3);
    EXPECT_EQ(button.SetImageAlign(4, false), 4);
    // 0x103 & 0xFF is 3, which gives 0, while the plain 4 above gives 4.
    EXPECT_EQ(button.SetImageAlign(0x103, false), 0) << "only the low byte counts";
}

// The two button classes differ in when they emit clicked: CButtonEx on the press, CButtonST on
// the release. Handlers connected to them therefore run at different moments of the same mouse
// action.
TEST(ButtonClicks, StartClicksOnPressExitOnReleaseAndADoubleClickCountsTwice) {
    CButtonEx start("Start");
    start.resize(100, 40);
    QSignalSpy startClicks(&start, &CButtonEx::clicked);
    QTest::mousePress(&start, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(startClicks.count(), 1) << "before the release";
    // The release is at another point of the same button and must not add a second click to the
    // one already counted.
    QTest::mouseRelease(&start, Qt::LeftButton, {}, QPoint(90, 30));
    EXPECT_EQ(startClicks.count(), 1);

    CButtonST button("Load File");
    button.resize(100, 40);
    QSignalSpy clicks(&button, &CButtonST::clicked);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks.count(), 0);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks.count(), 1);
    // A double click: press, release, a second press reported as a double click, release.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseDClick(&button, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(10, 10));
    // The three are the press and release above, the plain click, and the second press with its
    // release. A second press that was ignored because it arrives as a double-click event would
    // leave the count at two.
    EXPECT_EQ(clicks.count(), 3);
}

using Pixels = WindowTest;

// What the screen shows of the window now (the offscreen platform's
// backing store), not a fresh rendering.
QImage onScreen(QWidget& w) {
    // Pending repaints have to run first, or the grab would still hold the picture from before the
    // last change. The fixed RGB32 format lets two grabs be compared directly as images.
    QCoreApplication::processEvents();
    return w.screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// Nothing is sure to be painted before the window is exposed, so the grab waits for that. EXPECT
// is used because a fatal ASSERT cannot leave a function that returns a value.
QImage shown(CZT8A00_ISPDlg& w) {
    w.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
    return onScreen(w);
}

// The area is clipped to the image, so pixelColor() is never asked for a point outside it. An area
// wholly outside has no rows to visit and counts 0.
int countPixels(const QImage& image, const QRect& area, const std::function<bool(QColor)>& match) {
    int n = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) n += match(image.pixelColor(x, y));
    return n;
}

TEST_F(Pixels, StartShowsTheBackgroundThroughMagentaAndAWhiteCaption) {
    CZT8A00_ISPDlg& w = open();
    const QImage screen = shown(w);
    const QRect start = w.startButton().geometry();
    // The left columns are magenta in the image: the background shows there.
    EXPECT_EQ(screen.pixelColor(start.left() + 5, start.top() + 5), kBackgroundColor);
    // This is the last magenta column, 39 pixels from the left edge, so the transparent part is
    // checked up to its border with the green.
    EXPECT_EQ(screen.pixelColor(start.left() + kMagentaColumns - 1, start.bottom() - 2), kBackgroundColor);
    // Searching the whole button also catches single magenta pixels left along that border, which
    // the two sampled points would miss.
    EXPECT_EQ(countPixels(screen, start, [](QColor c) { return c == QColor(255, 0, 255); }), 0);
    EXPECT_EQ(screen.pixelColor(start.right() - 3, start.top() + 3), kStartGreen);
    // The caption, white, over the image.
    EXPECT_GT(countPixels(screen, start, [](QColor c) { return c == QColor(Qt::white); }), 20);

    // Moving over it changes nothing.
    QTest::mouseMove(&w.startButton(), QPoint(100, 20));
    // The test skin does contain a start_mo.bmp, in the brighter green (0, 200, 0), so a hover
    // image on Start would show up in this comparison.
    const QImage hovered = onScreen(w);
    EXPECT_EQ(hovered.copy(start), screen.copy(start));
}

TEST_F(Pixels, DisabledStartShowsItsDisabledImage) {
    CZT8A00_ISPDlg& w = open();
    shown(w);
    device().unplug();
    // The window learns of the unplugging through its event loop, so the button is still enabled
    // for a while; a grab taken at once could show the old image.
    ASSERT_TRUE(waitFor([&] { return !w.startButton().isEnabled(); }));
    const QImage screen = onScreen(w);
    const QRect start = w.startButton().geometry();
    EXPECT_EQ(screen.pixelColor(start.right() - 3, start.top() + 3), kDisabledGrey);
    EXPECT_EQ(screen.pixelColor(start.left() + 5, start.top() + 5), kBackgroundColor);
    // The green image was on screen before, so this also shows that the grey one replaced it
    // completely and was not drawn over only part of it.
    EXPECT_EQ(countPixels(screen, start, [](QColor c) { return c == kStartGreen; }), 0);
}

TEST_F(Pixels, AShorterTextLeavesNoTraceOfTheLongerOne) {
    CZT8A00_ISPDlg& w = open();
    shown(w);
    CTransparentStatic& message = w.programMessage();
    message.setText("WWWWWWWWWWWWWWWW");
    const QImage longText = onScreen(w);
    const QRect area = message.geometry();
    // The tail starts 120 pixels into the label, far enough for sixteen W to reach it and for a
    // single W to end before it.
    const QRect tail(area.left() + 120, area.top(), area.width() - 120, area.height());
    // The long text has to mark the tail first, or the zero expected after the change would hold
    // even if nothing was ever drawn there.
    ASSERT_GT(countPixels(longText, tail, [](QColor c) { return c != kBackgroundColor; }), 50);
    message.setText("W");
    const QImage shortText = onScreen(w);
    EXPECT_EQ(countPixels(shortText, tail, [](QColor c) { return c != kBackgroundColor; }), 0);
    // Between the characters of a transparent label, the background shows.
    EXPECT_GT(countPixels(shortText, area, [](QColor c) { return c == kBackgroundColor; }), area.width());
}

TEST_F(Pixels, ExitShowsItsMouseOverImage) {
    CZT8A00_ISPDlg& w = open();
    const QImage rest = shown(w);
    const QRect exit = w.exitButton().geometry();
    EXPECT_EQ(rest.pixelColor(exit.center()), kExitRed);
    // The enter event is sent straight to the button, so the result does not depend on where the
    // real pointer is. The point (8, 8) is the middle of the 16 x 16 button.
    QEnterEvent enter(QPointF(8, 8), QPointF(8, 8), w.exitButton().mapToGlobal(QPointF(8, 8)));
    QApplication::sendEvent(&w.exitButton(), &enter);
    EXPECT_EQ(onScreen(w).pixelColor(exit.center()), QColor(255, 128, 0));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&w.exitButton(), &leave);
    // Leaving has to bring back the resting image, so the hover state is not kept once it has been
    // entered.
    EXPECT_EQ(onScreen(w).pixelColor(exit.center()), kExitRed);
}

TEST_F(Pixels, TheStatusLabelIsOpaqueDarkBlueOnButtonFace) {
    CColorStatic label("Chip Erasing");
    label.resize(120, 20);
    label.SetLabelColor(QColor(0, 0, 192));
    const QImage image = label.grab().toImage();
    // The point lies in the lower right corner of the 120 x 20 label, away from the text, and
    // shows that the label fills its own background.
    EXPECT_EQ(image.pixelColor(118, 18), label.backgroundColor());
    // Smoothed text mixes the dark blue with the background at its edges, so pixels are matched by
    // range and not by one exact colour.
    EXPECT_GT(countPixels(image, image.rect(), [](QColor c) { return c.blue() > 150 && c.red() < 60; }), 10);
}

// The direct scaling in Stretched() is held to the painter's result pixel by pixel, so a change to
// its rounding or to how it picks source pixels fails here for some size pair.
TEST(SkinImage, StretchedIsWhatThePainterDrawsForA24BitImage) {
    // Noise, so that a pixel taken from a neighbouring row or column shows.
    const auto noise = [](int width, int height) {
        QImage image(width, height, QImage::Format_RGB888);
        // The fixed seed makes the same noise on each run, so a failure can be repeated. The state
        // wraps at 32 bits, and the top byte is used because the low bits of such a generator
        // repeat after short periods.
        std::uint32_t state = 12345;
        for (int y = 0; y < height; ++y) {
            uchar* line = image.scanLine(y);
            for (int x = 0; x < width * 3; ++x) {
                state = state * 1664525u + 1013904223u;
                line[x] = static_cast<uchar>(state >> 24);
            }
        }
        return image;
    };
    const std::pair<QSize, QSize> cases[] = {
        {{534, 318}, {534, 294}},  // the sample's background
        {{600, 400}, {534, 294}},  // smaller both ways
        {{100, 50}, {534, 294}},   // larger both ways
        {{534, 294}, {534, 294}},  // the same size
        {{7, 3}, {534, 294}},      {{1001, 997}, {13, 11}}, {{1, 1}, {5, 4}},
    };
    isp::test::TempDir dir;
    for (const auto& [from, to] : cases) {
        const fs::path file = dir / "skin.bmp";
        ASSERT_TRUE(noise(from.width(), from.height()).save(QString::fromStdString(file.string()), "BMP"));
        SkinImage skin;
        ASSERT_EQ(skin.Load(file), SkinImage::kLoaded);
        // A file of another depth would not test the 24-bit case, so the depth is confirmed before
        // the comparison.
        ASSERT_EQ(skin.bitsPerPixel(), 24);
        QImage painted(to, QImage::Format_RGB32);
        painted.fill(Qt::black);
        {
            // The inner block destroys the painter, which ends the drawing, before the pixels of
            // its target are read.
            QPainter painter(&painted);
            skin.DrawStretched(painter, painted.rect(), QRect(QPoint(0, 0), from));
        }
        const QImage stretched = skin.Stretched(to);
        ASSERT_EQ(stretched.size(), to);
        ASSERT_EQ(stretched.format(), QImage::Format_RGB32);
        // Differences are summed and reported once for each size pair; a check for each pixel
        // could print up to 534 x 294 = 156996 failures.
        int differing = 0;
        for (int y = 0; y < to.height(); ++y)
            for (int x = 0; x < to.width(); ++x) differing += stretched.pixel(x, y) != painted.pixel(x, y);
        EXPECT_EQ(differing, 0) << from.width() << "x" << from.height() << " -> " << to.width() << "x" << to.height();
    }
    // Without a loaded image there is nothing to scale, and the result is a null image, not a
    // blank one of the requested size.
    EXPECT_TRUE(SkinImage().Stretched(QSize(10, 10)).isNull());
}

TEST(LabelFonts, ADeferredSkinFontIsTheMeasuredFontAndSetFontReplacesIt) {
    CTransparentStatic label("Device Ver : 0100");
    CColorStatic phase("Chip Erasing");
    label.SetSkinFont(20, 700);
    phase.SetSkinFont(15, 700);
    // labelFont() is what these labels draw with, and asking for it has to give the same font as
    // calling skinFont() directly, although SetSkinFont() may put off the work.
    EXPECT_EQ(label.labelFont(), skinFont(20, 700));
    EXPECT_EQ(phase.labelFont(), skinFont(15, 700));
    QFont plain = QApplication::font();
    plain.setPixelSize(11);
    label.setFont(plain);
    phase.setFont(plain);
    EXPECT_EQ(label.labelFont(), plain);
    EXPECT_EQ(phase.labelFont(), plain);
    // Set again after setFont(): the skin font is back, and a font the
    // label only inherits does not replace it.
    label.SetSkinFont(20, 700);
    EXPECT_EQ(label.labelFont(), skinFont(20, 700));
    QWidget window;
    auto* child = new CTransparentStatic("Checksum : 0x1234", &window);
    // A font set on a parent reaches the child through Qt's inheritance and changes its font(),
    // but only a setFont() on the label itself drops the skin font. The window owns the child and
    // deletes it.
    child->SetSkinFont(20, 700);
    window.setFont(plain);
    EXPECT_EQ(child->font(), plain);
    EXPECT_EQ(child->labelFont(), skinFont(20, 700));
}

TEST(ProgressBarPixels, TheDonePartIsTheHighlightColourAndTheRestTheWhiteGroove) {
    SkinProgressBar bar;
    // At 200 pixels wide, the sampled columns 40, 95 and 160 lie at about 20, 48 and 80 percent. A
    // value of 50 therefore covers the first two and leaves the third as groove.
    bar.resize(200, 20);
    bar.setRange(0, 100);
    // The percentage text would be drawn over the bar and could colour a sampled pixel.
    bar.setTextVisible(false);
    const QColor white(255, 255, 255);
    const auto pixelsAt = [&bar](int value, const QColor& highlight) {
        bar.setValue(value);
        QPalette palette = bar.palette();
        palette.setColor(QPalette::Base, QColor(255, 255, 255));
        palette.setColor(QPalette::Highlight, highlight);
        bar.setPalette(palette);
        const QImage image = bar.grab().toImage();
        return std::array<QColor, 3>{image.pixelColor(40, 15), image.pixelColor(95, 15), image.pixelColor(160, 15)};
    };
    // The done part is matched by range, which leaves room for shading, while the groove is
    // compared with exact white.
    const auto greenish = [](QColor c) { return c.green() > 200 && c.red() < 100 && c.blue() < 100; };
    const auto reddish = [](QColor c) { return c.red() > 200 && c.green() < 100 && c.blue() < 100; };

    std::array<QColor, 3> at = pixelsAt(0, QColor(0, 255, 0));
    EXPECT_EQ(at[0], white);
    EXPECT_EQ(at[2], white);
    at = pixelsAt(50, QColor(0, 255, 0));
    EXPECT_TRUE(greenish(at[0]) && greenish(at[1])) << at[0].name().toStdString() << at[1].name().toStdString();
    EXPECT_EQ(at[2], white);
    // A failed run: the whole bar in red.
    at = pixelsAt(100, QColor(255, 0, 0));
    for (const QColor& c : at) EXPECT_TRUE(reddish(c)) << c.name().toStdString();
    // Out of range values stay inside the groove.
    bar.setRange(10, 10);
    // Minimum and maximum are equal here, so there is no span from which to work out a done share;
    // the bar is expected to stay empty instead of filling up.
    EXPECT_EQ(pixelsAt(10, QColor(0, 255, 0))[0], white);
}

}  // namespace
}  // namespace isp::window::test
