// isptool-make-sample FOLDER: draws the sample product's skin images and
// writes its demo firmware into FOLDER (a copy of examples/sample):
//   FOLDER/Settings/Image/background.bmp      556 x 306
//   FOLDER/Settings/Image/start.bmp, start_mo.bmp, start_d.bmp   162 x 47
//   FOLDER/Settings/Image/Exit.bmp, Exit_mo.bmp                  16 x 16
//   FOLDER/Settings/Image/DeviceInfo.bmp, DeviceInfo_mo.bmp      162 x 47
//   FOLDER/demo_ZT32A05.hex                   64 KiB for ZT32A05
// The images are 24-bit BMP; magenta (255, 0, 255) is the buttons' key
// colour. Several names are in the letter case the original packages used
// (the updater finds them in any case). Everything is computed, so the build
// makes the same bytes every time.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Rgb {
    int r, g, b;
};

constexpr Rgb kKey{255, 0, 255};

Rgb mix(Rgb a, Rgb b, double t) {
    return {static_cast<int>(std::lround(a.r + (b.r - a.r) * t)), static_cast<int>(std::lround(a.g + (b.g - a.g) * t)),
            static_cast<int>(std::lround(a.b + (b.b - a.b) * t))};
}

using Painter = std::function<Rgb(int x, int y)>;

bool writeBmp(const fs::path& path, int width, int height, const Painter& paint) {
    const int rowBytes = (width * 3 + 3) & ~3;
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(rowBytes * height);
    std::vector<std::uint8_t> out;
    auto u16 = [&](std::uint32_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    out.push_back('B');
    out.push_back('M');
    u32(54 + dataBytes);
    u32(0);
    u32(54);
    u32(40);
    u32(static_cast<std::uint32_t>(width));
    u32(static_cast<std::uint32_t>(height));  // positive: rows bottom-up
    u16(1);
    u16(24);
    u32(0);  // no compression
    u32(dataBytes);
    u32(2835);  // 72 dpi
    u32(2835);
    u32(0);
    u32(0);
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const Rgb c = paint(x, y);
            out.push_back(static_cast<std::uint8_t>(c.b));
            out.push_back(static_cast<std::uint8_t>(c.g));
            out.push_back(static_cast<std::uint8_t>(c.r));
        }
        for (int pad = width * 3; pad < rowBytes; ++pad) out.push_back(0);
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file);
}

// Inside a rectangle with rounded corners of radius r?
bool insideRounded(int x, int y, int w, int h, int r) {
    const int cx = x < r ? r : (x >= w - r ? w - r - 1 : x);
    const int cy = y < r ? r : (y >= h - r ? h - r - 1 : y);
    const int dx = x - cx, dy = y - cy;
    return dx * dx + dy * dy <= r * r;
}

// A rounded button face with a vertical gradient and a darker rim; magenta outside.
Painter button(int w, int h, Rgb top, Rgb bottom) {
    return [=](int x, int y) {
        if (!insideRounded(x, y, w, h, 10)) return kKey;
        const Rgb face = mix(top, bottom, static_cast<double>(y) / (h - 1));
        if (!insideRounded(x - 2, y - 2, w - 4, h - 4, 8) || x < 2 || y < 2) return mix(face, Rgb{0, 0, 0}, 0.35);
        // A soft highlight across the upper third.
        if (y < h / 3) return mix(face, Rgb{255, 255, 255}, 0.18);
        return face;
    };
}

Painter exitButton(Rgb disc) {
    return [=](int x, int y) {
        const double dx = x - 7.5, dy = y - 7.5;
        if (dx * dx + dy * dy > 7.6 * 7.6) return kKey;
        // The cross: pixels near either diagonal, inside the disc's inner part.
        const bool onCross = (std::abs(dx - dy) < 1.3 || std::abs(dx + dy) < 1.3) && std::abs(dx) < 4 && std::abs(dy) < 4;
        return onCross ? Rgb{255, 255, 255} : disc;
    };
}

Painter background() {
    const int w = 556, h = 306;
    return [=](int x, int y) {
        Rgb c = mix(Rgb{28, 46, 82}, Rgb{8, 14, 30}, static_cast<double>(y) / (h - 1));
        if (y < 26) c = mix(c, Rgb{255, 255, 255}, 0.08);  // title band
        if (y == 26) c = Rgb{70, 110, 170};
        // The panel behind the progress bar and the messages.
        if (x >= 20 && x < w - 20 && y >= 40 && y < 205) {
            const bool rim = x == 20 || x == w - 21 || y == 40 || y == 204;
            c = rim ? Rgb{70, 110, 170} : mix(c, Rgb{0, 0, 0}, 0.25);
        }
        // Faint diagonal lines in the lower part.
        if (y >= 215 && ((x + y) % 24) == 0) c = mix(c, Rgb{120, 160, 220}, 0.25);
        if (x == 0 || y == 0 || x == w - 1 || y == h - 1) c = Rgb{90, 130, 190};
        return c;
    };
}

// 64 KiB of demonstration firmware: a banner and a reproducible byte pattern.
std::vector<std::uint8_t> demoFirmware() {
    std::vector<std::uint8_t> image(0x10000);
    std::uint32_t state = 0x1234ABCDu;
    for (auto& b : image) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    const std::string banner = "isptool demo firmware for ZT32A05";
    std::copy(banner.begin(), banner.end(), image.begin() + 0x100);
    return image;
}

bool writeHex(const fs::path& path, const std::vector<std::uint8_t>& data) {
    std::ofstream out(path, std::ios::trunc);
    char buf[8];
    for (std::size_t at = 0; at < data.size(); at += 16) {
        const std::size_t n = std::min<std::size_t>(16, data.size() - at);
        unsigned sum = static_cast<unsigned>(n + ((at >> 8) & 0xFF) + (at & 0xFF));
        std::snprintf(buf, sizeof buf, ":%02X", static_cast<unsigned>(n));
        out << buf;
        std::snprintf(buf, sizeof buf, "%04X00", static_cast<unsigned>(at & 0xFFFF));
        out << buf;
        for (std::size_t i = 0; i < n; ++i) {
            std::snprintf(buf, sizeof buf, "%02X", data[at + i]);
            out << buf;
            sum += data[at + i];
        }
        std::snprintf(buf, sizeof buf, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        out << buf;
    }
    out << ":00000001FF\n";
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: isptool-make-sample FOLDER\n");
        return 2;
    }
    const fs::path folder = argv[1];
    const fs::path images = folder / "Settings" / "Image";
    std::error_code ec;
    fs::create_directories(images, ec);
    if (ec) {
        std::fprintf(stderr, "isptool-make-sample: cannot create %s: %s\n", images.c_str(), ec.message().c_str());
        return 1;
    }
    const Rgb green1{70, 185, 100}, green2{28, 118, 58};
    const Rgb blue1{80, 130, 210}, blue2{30, 70, 150};
    const bool ok =
        writeBmp(images / "background.bmp", 556, 306, background()) &&
        writeBmp(images / "start.bmp", 162, 47, button(162, 47, green1, green2)) &&
        writeBmp(images / "start_mo.bmp", 162, 47,
                 button(162, 47, mix(green1, Rgb{255, 255, 255}, 0.25), mix(green2, Rgb{255, 255, 255}, 0.2))) &&
        writeBmp(images / "start_d.bmp", 162, 47, button(162, 47, Rgb{160, 160, 160}, Rgb{105, 105, 105})) &&
        writeBmp(images / "Exit.bmp", 16, 16, exitButton(Rgb{190, 45, 45})) &&
        writeBmp(images / "Exit_mo.bmp", 16, 16, exitButton(Rgb{240, 85, 85})) &&
        writeBmp(images / "DeviceInfo.bmp", 162, 47, button(162, 47, blue1, blue2)) &&
        writeBmp(images / "DeviceInfo_mo.bmp", 162, 47,
                 button(162, 47, mix(blue1, Rgb{255, 255, 255}, 0.25), mix(blue2, Rgb{255, 255, 255}, 0.2))) &&
        writeHex(folder / "demo_ZT32A05.hex", demoFirmware());
    if (!ok) {
        std::fprintf(stderr, "isptool-make-sample: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
