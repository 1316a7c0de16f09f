// Raw binary (BIN) reader: fills the image with the chip's fill value, then
// copies the whole file to image offset 0.
//
// A file longer than the 1 MiB image is refused, not cut: a truncated image
// must never be programmed as if it were whole. So is a file with bytes
// other than the fill value where the chip's procedure reads nothing
// (FirmwareImage::FindDataOutsideUse for image.chipId): the device would
// never get them. Fill values there are padding and are fine. The reader
// shows no message; the caller reports a failure with its own text
// (outsideChipMessage for OutsideChip).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "core/image/FirmwareImage.h"

namespace isp {

struct BinLoadResult {
    enum class Status {
        Loaded,
        CannotOpen,
        NotAFile,   // a folder, a device, a FIFO: nothing read
        Empty,
        TooLong,    // more than FirmwareImage::kSize bytes; the image holds the first kSize of them
        ReadError,  // the file could not be read to its end
        OutsideChip,  // data where the chip reads none (outside)
    };
    Status status = Status::Empty;
    std::uint32_t length = 0;  // bytes copied into the image
    FirmwareImage::DataOutsideUse outside;  // OutsideChip: where that data lies

    explicit operator bool() const { return status == Status::Loaded; }
};

// The fill uses image.chipId, which the caller sets first. Neither
// image.checksum nor image.ready is touched: the caller sets them after a
// successful load.
BinLoadResult ReadBinFile(FirmwareImage& image, const std::filesystem::path& path);

// The file length when loaded; 0 when it cannot be opened, is empty, is too
// long or cannot be read.
std::uint32_t LoadBinFile(FirmwareImage& image, const std::filesystem::path& path);

}  // namespace isp
