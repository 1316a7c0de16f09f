// Firmware files a good update of a chip row accepts: the image of
// goodImage() written as the ZT8 file (chips of image kind 0) or BIN file
// the updater loads for the row.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/EngineHarness.h"

namespace isp::test {

// Bytes of the image a file for `row` must carry (from offset 0): the
// parameter block's image size, and at least up to the stamp and code option
// the procedure reads.
inline std::size_t sampleBytes(int row) {
    const ISP_ChipInfo& info = initialChipRow(row);
    const ISP_ChipParam& p = blockFor(row);
    std::size_t n = static_cast<std::size_t>(p.image_size_bytes);
    if (info.image_kind == kImageWords16) n -= 256;  // the ZT8 file's size counts its header
    if (info.procedure_kind != 9) n = std::max(n, p.stampOffset(info.image_kind) + 4);
    if (info.procedure_kind == 11) n = std::max(n, kCodeOption32Offset + 32);
    return n;
}

// Writes the sample for `row` to `path`; false when the file cannot be written.
inline bool writeSampleFirmware(int row, const std::string& path) {
    const ISP_ChipInfo& info = initialChipRow(row);
    const std::vector<std::uint8_t> image =
        goodImage(row, {info.version0, info.version1, info.version2, info.variant});
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = true;
    if (info.image_kind == kImageWords16) {
        std::vector<std::uint8_t> header(256, 0);
        const std::string text = std::string("isptool sample firmware for ") + firstModelNameOfRow(row);
        std::copy(text.begin(), text.end(), header.begin());
        ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();
    }
    const std::size_t n = sampleBytes(row);
    ok = ok && std::fwrite(image.data(), 1, n, f) == n;
    return std::fclose(f) == 0 && ok;
}

}  // namespace isp::test
