// ZT8 firmware files: a 256-byte header, then the chip's program memory as
// 16-bit words (the data part). The data part is copied verbatim to image
// offset 0, so word W lands at offsets 2W and 2W+1. Neither read fills the
// image: bytes past the data part keep what an earlier load left there.
//
// Both reads refuse a file of 256 bytes or less (it has no data part), a
// data part longer than the 1 MiB image, and anything that is not a regular
// file; nothing is written past the image. For a chip of the ZT8 family
// both also refuse a file shorter than the format's full size for the chip
// (ZT8FileBytes): a download cut short would otherwise program whatever the
// image held past its end, and an empty code option, as if whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/image/ImageMessages.h"

namespace isp {

class FirmwareImage;
class MessageSink;

inline constexpr std::size_t kZT8HeaderBytes = 256;
// The interactive read treats a longer file as exactly this long.
inline constexpr std::size_t kZT8InteractiveCapBytes = 0x8400;

// The full size of a ZT8 file for chip table row `chipId`: 256 header bytes
// and the chip's program memory (its parameter block's image size). 0 for a
// row outside the ZT8 family, which has no ZT8 files.
std::size_t ZT8FileBytes(int chipId);

// What the configured read did: loaded, or refused with the reason.
struct ZT8DataResult {
    bool loaded = false;
    // Refused: why, as a sentence that can follow "Load ZT8 File Failed!!":
    // "fw.zt8: No such file or directory", "The ZT8 file is cut short: ...".
    std::string reason;

    explicit operator bool() const { return loaded; }
};

// The configured-firmware read: no header check, no size cap of its own. On
// success the data part is at offset 0 and image.zt8DataBytes is its length
// (the kind 0 checksum range); the checksum itself is the caller's. Refused,
// with nothing shown, when the file cannot be opened or read, has no data
// part, is shorter than ZT8FileBytes(image.chipId) or has a data part
// longer than the image; the caller then shows "Load ZT8 File Failed!!". A
// refused file leaves the image unchanged, except after a read error
// part-way through the data part.
ZT8DataResult ReadZT8Data(FirmwareImage& image, const std::filesystem::path& path);

struct ZT8LoadResult {
    enum class Status {
        Loaded,
        CannotOpen,  // the platform's text for the failure was shown; image.ready cleared
        NotAFile,    // a folder, a device, a FIFO: "<path> is ..., not a regular file" was shown; image.ready cleared
        NotForChip,  // the header text does not contain the chip name; nothing changed, nothing shown
        TooShort,    // 256 bytes or less: no data part; nothing changed, nothing shown
        CutShort,    // shorter than ZT8FileBytes for the chip: kZT8CutShortMessage was shown; nothing changed
        ReadError,   // the platform's text was shown; image.ready cleared (the image may be partly overwritten)
    };
    Status status = Status::NotForChip;
    std::size_t dataBytes = 0;  // Loaded: data part bytes copied (at most 0x8300)
    std::size_t fileBytes = 0;  // CutShort: the file's length
    std::size_t fullBytes = 0;  // CutShort: ZT8FileBytes of the chip
    std::string error;          // CannotOpen, NotAFile, ReadError: the text that was shown

    explicit operator bool() const { return status == Status::Loaded; }
};

// The read behind the Load File command and `isptool-cli info` for chips of
// image kind 0. The caller sets image.chipName (and chipId) first. The header
// text (up to its first zero byte) must contain image.chipName as an exact,
// case-sensitive substring; a file of 0x8400 bytes or more is read as
// exactly 0x8400 bytes long, and one shorter than ZT8FileBytes is refused. On success: data part at offset 0,
// image.checksum = ByteChecksum over it, image.zt8DataBytes = its length,
// image.chipId from the chip name, image.ready set. Messages go to `messages`
// with `caption` (the application title).
ZT8LoadResult LoadZT8Interactive(FirmwareImage& image, const std::filesystem::path& path, MessageSink& messages,
                                 std::string_view caption = kDefaultApplicationTitle);

// True when the header text (the bytes before the first zero byte of the
// 256-byte header) contains `chipName`. An empty name matches nothing.
bool ZT8HeaderNamesChip(const std::uint8_t* header, std::size_t headerBytes, std::string_view chipName);

}  // namespace isp
