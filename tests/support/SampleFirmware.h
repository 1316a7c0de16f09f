// Firmware files a good update of a chip row accepts: the image of
// goodImage() written as the ZT8 file (chips of image kind 0) or BIN file
// the updater loads for the row.
#pragma once

#include <algorithm>
#include <exception>
#include <filesystem>

#include "tests/support/EngineHarness.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/TempDir.h"

namespace isp::test {

// Bytes of the image a file for `row` must carry (from offset 0): the
// parameter block's image size, and at least up to the stamp and code option
// the procedure reads.
inline std::size_t sampleBytes(int row) {
    const ISP_ChipInfo& info = initialChipRow(row);
    const ISP_ChipParam& p = blockFor(row);
    std::size_t n = static_cast<std::size_t>(p.image_size_bytes);
    if (info.image_kind == kImageWords16) n -= 256;  // the ZT8 file's size counts its header
    if (info.procedure_kind != 9) n = std::max(n, p.stampOffset() + 4);
    if (info.procedure_kind == 11) n = std::max(n, kCodeOption32Offset + 32);
    return n;
}

// Writes the sample for `row` to `path`, a ZT8 file's header naming `model`
// (by default the row's first model name); false when the file cannot be
// written.
inline bool writeSampleFirmware(int row, const std::filesystem::path& path, const char* model = nullptr) {
    const ISP_ChipInfo& info = initialChipRow(row);
    const Bytes image = goodImage(row, {info.version0, info.version1, info.version2, info.variant});
    const Bytes data(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(sampleBytes(row)));
    try {
        if (info.image_kind == kImageWords16) {
            writeFile(path, makeZT8(model != nullptr ? model : firstModelNameOfRow(row), data));
        } else {
            writeFile(path, data);
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace isp::test
