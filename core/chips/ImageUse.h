// Which bytes of a firmware image a chip's programming procedure reads.
//
// A procedure does not program "the image": it sends the data frames of one
// stretch, sums a checksum over another, writes a code option from a third
// place and compares a version stamp read from a fourth. A byte of a firmware
// file outside all of them never reaches the device, so a loader that took
// it would report success for an image the device does not get. The readers
// of HEX and BIN files therefore refuse data outside these stretches, and a
// rolling code must lie where the device is programmed from.
//
// The stretches of a row cover every parameter block a device of the row can
// select (rowParamBlocks), by procedure kind:
//   kinds 0..8   version stamp (4 bytes at stampOffset); data frames of 8
//                bytes from offset 16 (kind 6: from offset 8); checksum from
//                0 up to the block's checksum length; the 8-byte code option
//                (kinds 0..7 write it; kind 8 rebuilds its page from it)
//   kind 9       64-byte frames and the checksum, both from 0 up to the
//                block's image size; no stamp, no code option in the image
//   kind 10      version stamp; 64-byte frames from 0; checksum from 0 up to
//                the checksum length; the 512-byte code-option area at
//                kKind10CodeOptionAreaOffset
//   kind 11      version stamp; 64-byte frames from 0; checksum from 0 up to
//                the checksum length; the 32-byte code option at
//                kKind11CodeOptionOffset
// The procedures themselves take the two fixed code-option places from here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace isp {

// Kind 10's code-option area: word address 0x3F00 of the 16-bit image, 512 bytes.
inline constexpr std::size_t kKind10CodeOptionAreaOffset = 0x7E00;
inline constexpr std::size_t kKind10CodeOptionAreaBytes = 512;
// Kind 11's code option: 32 bytes at this image offset.
inline constexpr std::size_t kKind11CodeOptionOffset = 0x3FE0;
inline constexpr std::size_t kKind11CodeOptionBytes = 32;

// What a stretch of the image is read for.
enum class ImageUseRole : std::uint8_t {
    Program,     // data frames, and the checksum the device's content is verified against
    CodeOption,  // written to the device's code option
    Stamp,       // compared with the device's version; never sent
};

struct ImageStretch {
    std::size_t begin = 0;  // first image offset
    std::size_t end = 0;    // one past the last
    ImageUseRole role = ImageUseRole::Program;
};

class ImageUse {
public:
    static constexpr std::size_t kMaxStretches = 12;

    // The stretches of chip table row `row`. Empty for a row out of range.
    static ImageUse ofRow(int row);

    // Every stretch the procedure reads, sorted by offset, each merged with
    // any it overlaps or touches; a merged stretch keeps the role that
    // matters most (Program over CodeOption over Stamp).
    std::span<const ImageStretch> stretches() const { return read_.view(); }
    // One past the last offset any stretch covers; 0 when there is none.
    std::size_t end() const { return read_.count == 0 ? 0 : read_.items[read_.count - 1].end; }
    // True when the stretches are one, from offset 0: the flash from its
    // start and nothing else, as on the 32-bit chips.
    bool isOneStretchFromZero() const { return read_.count == 1 && read_.items[0].begin == 0; }
    // The stretches sent to the device: the data frames and the code option,
    // merged and sorted like stretches().
    std::span<const ImageStretch> sentStretches() const { return sent_.view(); }
    // True when every byte of [offset, offset + bytes) is sent to the
    // device: in a data frame or in the code option (a byte only summed
    // into the checksum, or only compared, is not).
    bool sends(std::size_t offset, std::size_t bytes) const;

    // "0x0 to 0x33FF (program), 0x3FE0 to 0x3FFF (code option) and 0x6808 to
    // 0x680B (version stamp)".
    std::string describe() const;

private:
    struct List {
        std::array<ImageStretch, kMaxStretches> items{};
        std::size_t count = 0;
        void add(std::size_t begin, std::size_t end, ImageUseRole role);
        void normalise();
        std::span<const ImageStretch> view() const { return {items.data(), count}; }
    };

    List read_;  // every stretch the procedure reads
    List sent_;  // the data frames and the code option only
};

}  // namespace isp
