// The BIN reader: the image holds the file's bytes from offset 0, the fill
// after them, and a file longer than the image is refused, never cut; one
// with data where the chip reads nothing is refused, fill there is padding.
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/chips/ImageUse.h"
#include "core/image/BinLoader.h"
#include "core/image/FirmwareImage.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace isp;
    static const auto image = std::make_unique<FirmwareImage>();
    const auto path = fuzz::writeScratch("firmware.bin", data, size);
    image->setChip(size % 2 ? "ZT32A05" : "ZT32A06");  // fills 0x00 and 0xFF
    const BinLoadResult result = ReadBinFile(*image, path);
    if (size == 0) {
        fuzz::check(result.status == BinLoadResult::Status::Empty, "an empty file loaded");
    } else if (size > FirmwareImage::kSize) {
        fuzz::check(result.status == BinLoadResult::Status::TooLong, "a file longer than the image loaded");
    } else if (result.status == BinLoadResult::Status::OutsideChip) {
        // Refused only for bytes other than the fill where the chip reads
        // nothing, and the refusal names the first such stretch exactly.
        const std::uint8_t fill = FirmwareImage::FillValue(image->chipId);
        const ImageUse use = ImageUse::ofRow(image->chipId);
        auto read = [&](std::size_t i) {
            for (const ImageStretch& s : use.stretches())
                if (i >= s.begin && i < s.end) return true;
            return false;
        };
        const auto [first, last] = result.outside;
        bool exact = first <= last && last < size && data[first] != fill && data[last] != fill;
        for (std::size_t i = 0; exact && i < first; ++i) exact = read(i) || data[i] == fill;
        for (std::size_t i = first; exact && i <= last; ++i) exact = !read(i);
        for (std::size_t i = last + 1; exact && i < size && !read(i); ++i) exact = data[i] == fill;
        fuzz::check(exact, "refused as outside the chip without naming exactly where");
    } else {
        fuzz::check(result && result.length == size, "a file that fits did not load whole");
        fuzz::check(std::memcmp(image->data(), data, size) == 0, "the image differs from the file");
        const std::uint8_t fill = FirmwareImage::FillValue(image->chipId);
        for (std::size_t i = size; i < FirmwareImage::kSize; i += 4093) {
            fuzz::check(image->data()[i] == fill, "the rest of the image is not the fill");
        }
    }
    return 0;
}
