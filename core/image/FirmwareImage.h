// The one firmware image the updater holds: a flat 1 MiB buffer and the state
// kept beside it (chip, load-time checksum, code security, image ready).
//
// Every firmware source writes into this buffer and the programming engine
// reads from it, so its address never changes: the bytes are allocated once
// on the heap by the constructor and released by the destructor; the object
// can be neither copied nor moved. The buffer starts zeroed.
//
// Address mapping by the chip's image kind: kind 0 (16-bit words) holds word
// W at offsets 2W and 2W+1; kinds 1 and 2 hold device byte address A at
// offset A.
//
// Not thread-safe: loads happen only while no programming run reads the
// buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace isp {

class FirmwareImage {
public:
    static constexpr std::size_t kSize = 0x100000;  // bytes

    // How the buffer's memory is asked of the kernel. Huge: as one 2 MiB
    // page where the kernel grants it, which spares the 256 page faults of
    // filling the whole megabyte (a large HEX file), though finding that page
    // can cost the kernel milliseconds of memory compaction. Small: plain
    // pages as they are first written, for a holder that fills only a little
    // of it (a product's embedded firmware) on a thread working beside
    // others.
    enum class Pages { Huge, Small };

    explicit FirmwareImage(Pages pages = Pages::Huge);
    ~FirmwareImage();
    FirmwareImage(const FirmwareImage&) = delete;
    FirmwareImage& operator=(const FirmwareImage&) = delete;
    FirmwareImage(FirmwareImage&&) = delete;
    FirmwareImage& operator=(FirmwareImage&&) = delete;

    // The kSize bytes of the image; the pointer stays valid for the object's life.
    std::uint8_t* data() {
        untouched_ = false;
        return bytes_.get();
    }
    const std::uint8_t* data() const { return bytes_.get(); }
    static constexpr std::size_t size() { return kSize; }

    // Working space for a load, outside the image: kScratchSize bytes of the
    // image's own mapping, made present together with the image, so that a
    // loader's read buffer costs no page faults of its own. Not part of the
    // image; its contents are unspecified.
    static constexpr std::size_t kScratchSize = 128 * 1024;
    std::span<std::uint8_t, kScratchSize> scratch() {
        return std::span<std::uint8_t, kScratchSize>(bytes_.get() + kSize, kScratchSize);
    }
    std::span<std::uint8_t, kSize> bytes() {
        untouched_ = false;
        return std::span<std::uint8_t, kSize>(bytes_.get(), kSize);
    }
    std::span<const std::uint8_t, kSize> bytes() const {
        return std::span<const std::uint8_t, kSize>(bytes_.get(), kSize);
    }

    // Chip name := `name`, chip id := its chip table row (exact, case-sensitive
    // match; 0 when the name is not a model name).
    void setChip(std::string_view name);

    // Value of the bytes that a HEX or BIN load does not write: 0x00 for chip
    // ids 13, 14 and 21, 0xFF for every other id.
    static std::uint8_t FillValue(int chipId);

    // Sets all kSize bytes to FillValue(chipId). A filled image has no ZT8
    // data part, so zt8DataBytes becomes 0.
    void FillImage(int chipId);

    // Bytes the load-time checksum of `chipId` covers, from offset 0: the
    // image size of the chip's parameter block for kinds 1 and 2,
    // zt8DataBytes for kind 0. Never more than kSize; 0 for an id outside
    // the chip table.
    std::size_t ChecksumLength(int chipId) const;

    // A stretch of bytes other than the fill value where the chip's
    // procedure reads nothing (ImageUse.h): data the device would never get.
    struct DataOutsideUse {
        std::size_t first = 0;  // the first such byte
        std::size_t last = 0;   // the last such byte before the next stretch the chip reads (or the image's end)
        bool operator==(const DataOutsideUse&) const = default;
    };
    // The first such stretch for chipId; nullopt when every byte outside
    // what the chip reads is the fill value (padding).
    std::optional<DataOutsideUse> FindDataOutsideUse() const;

    // Load-time checksum (for display) over ChecksumLength(chipId) bytes:
    // WordChecksum for kind 1, ByteChecksum for kinds 0 and 2. 0 for an id
    // outside the chip table.
    std::uint16_t ImageChecksum(int chipId) const;

    int chipId = 0;                 // chip table row the image is for
    std::string chipName;           // model name the image was loaded for
    std::uint16_t checksum = 0;     // load-time checksum, set by the loading path
    int codeSecurity = 0;           // 0..3, handed to the programming job
    bool ready = false;             // a load through Load File or the embedded package succeeded
    std::size_t zt8DataBytes = 0;   // data part bytes the last ZT8 read copied to offset 0

private:
    struct Release {
        void operator()(std::uint8_t* bytes) const;
    };
    std::unique_ptr<std::uint8_t[], Release> bytes_;
    // True until the first writable access is handed out: the bytes are then
    // still the kernel's zeroes, so a first fill with 0x00 has nothing to
    // write (a megabyte less to write is a fair part of a small load). Never
    // true again: a pointer handed out once may write at any time.
    bool untouched_ = true;
};

}  // namespace isp
