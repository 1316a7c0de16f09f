#include "core/chips/ImageUse.h"

#include <algorithm>
#include <cstdio>

#include "core/chips/ChipTable.h"

namespace isp {

namespace {

constexpr std::size_t kStampBytes = 4;
constexpr std::size_t kCodeOptionBytes = 8;

// Lower is more important: a merged stretch keeps the most important role.
int weight(ImageUseRole role) {
    switch (role) {
        case ImageUseRole::Program: return 0;
        case ImageUseRole::CodeOption: return 1;
        case ImageUseRole::Stamp: return 2;
    }
    return 3;
}

const char* roleName(ImageUseRole role) {
    switch (role) {
        case ImageUseRole::Program: return "program";
        case ImageUseRole::CodeOption: return "code option";
        case ImageUseRole::Stamp: return "version stamp";
    }
    return "?";
}

std::size_t bytesOf(std::int64_t value) { return value > 0 ? static_cast<std::size_t>(value) : 0; }

}  // namespace

void ImageUse::List::add(std::size_t begin, std::size_t end, ImageUseRole role) {
    if (end <= begin || count == items.size()) return;
    items[count++] = ImageStretch{begin, end, role};
}

void ImageUse::List::normalise() {
    std::sort(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(count),
              [](const ImageStretch& a, const ImageStretch& b) { return a.begin < b.begin; });
    std::size_t out = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (out > 0 && items[i].begin <= items[out - 1].end) {
            ImageStretch& last = items[out - 1];
            last.end = std::max(last.end, items[i].end);
            if (weight(items[i].role) < weight(last.role)) last.role = items[i].role;
        } else {
            items[out++] = items[i];
        }
    }
    count = out;
}

ImageUse ImageUse::ofRow(int row) {
    ImageUse use;
    if (!ChipTable::validRow(row)) return use;
    const int kind = initialChipRow(row).procedure_kind;
    for (const ISP_ChipParam& block : rowParamBlocks(row)) {
        const std::size_t frames = block.frame_count;
        const std::size_t checksum = bytesOf(block.checksum_length_bytes);
        const std::size_t stamp = block.stampOffset();
        const std::size_t codeOption = block.codeOptionOffset();
        auto frameStretch = [&](std::size_t first, std::size_t frameBytes) {
            use.read_.add(first, first + frames * frameBytes, ImageUseRole::Program);
            use.sent_.add(first, first + frames * frameBytes, ImageUseRole::Program);
        };
        auto codeOptionStretch = [&](std::size_t begin, std::size_t bytes) {
            use.read_.add(begin, begin + bytes, ImageUseRole::CodeOption);
            use.sent_.add(begin, begin + bytes, ImageUseRole::CodeOption);
        };
        if (kind == 9) {
            // Frames and checksum both run from 0 over the image size.
            frameStretch(0, 64);
            use.read_.add(0, bytesOf(block.image_size_bytes), ImageUseRole::Program);
            continue;
        }
        use.read_.add(stamp, stamp + kStampBytes, ImageUseRole::Stamp);
        use.read_.add(0, checksum, ImageUseRole::Program);
        switch (kind) {
            case 10:
                frameStretch(0, 64);
                codeOptionStretch(kKind10CodeOptionAreaOffset, kKind10CodeOptionAreaBytes);
                break;
            case 11:
                frameStretch(0, 64);
                codeOptionStretch(kKind11CodeOptionOffset, kKind11CodeOptionBytes);
                break;
            case 6:
                frameStretch(8, 8);
                codeOptionStretch(codeOption, kCodeOptionBytes);
                break;
            default:
                frameStretch(16, 8);
                codeOptionStretch(codeOption, kCodeOptionBytes);
                break;
        }
    }
    use.read_.normalise();
    use.sent_.normalise();
    return use;
}

bool ImageUse::sends(std::size_t offset, std::size_t bytes) const {
    for (const ImageStretch& s : sent_.view()) {
        if (offset >= s.begin && offset <= s.end && bytes <= s.end - offset) return true;
    }
    return false;
}

std::string ImageUse::describe() const {
    std::string text;
    const std::span<const ImageStretch> all = stretches();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i > 0) text += i + 1 == all.size() ? " and " : ", ";
        char part[96];
        std::snprintf(part, sizeof part, "0x%zX to 0x%zX (%s)", all[i].begin, all[i].end - 1, roleName(all[i].role));
        text += part;
    }
    return text;
}

}  // namespace isp
