// Raw binary (BIN) reader: fills the image with the chip's fill value, then
// copies the whole file to image offset 0.
//
// A file longer than the 1 MiB image is refused, not cut: a truncated image
// must never be programmed as if it were whole. So is a file with bytes
// other than the fill value past the chip's flash (FirmwareImage::ChipBytes
// of image.chipId); fill values there are padding and are fine. The reader
// shows no message; the caller reports a failure with its own text
// (pastChipMessage for PastChip).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace isp {

class FirmwareImage;

struct BinLoadResult {
    enum class Status {
        Loaded,
        CannotOpen,
        NotAFile,   // a folder, a device, a FIFO: nothing read
        Empty,
        TooLong,    // more than FirmwareImage::kSize bytes; the image holds the first kSize of them
        ReadError,  // the file could not be read to its end
        PastChip,   // data past the chip's flash (lastAddress, chipBytes)
    };
    Status status = Status::Empty;
    std::uint32_t length = 0;  // bytes copied into the image
    std::uint64_t lastAddress = 0;  // PastChip: the last address holding a byte other than the fill
    std::size_t chipBytes = 0;      // PastChip: the chip's flash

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
