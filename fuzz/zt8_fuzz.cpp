// Both ZT8 reads: the configured one copies the whole data part or nothing
// of use; the interactive one accepts a header naming the chip, caps the file
// at 0x8400 bytes and sums what it copied. Both refuse a file shorter than
// the full file of a ZT8-family chip.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/base/MessageSink.h"
#include "core/image/Checksum.h"
#include "core/image/FirmwareImage.h"
#include "core/image/ZT8Reader.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace isp;
    static const auto image = std::make_unique<FirmwareImage>();
    const auto path = fuzz::writeScratch("firmware.zt8", data, size);

    // A chip of the ZT8 family, whose files have a full size, or one of
    // another family, whose do not.
    image->setChip(size % 2 != 0 ? "ZT8A01" : "ZT32A05");
    const bool configured = ReadZT8Data(*image, path).loaded;
    const bool usable = size > kZT8HeaderBytes && size - kZT8HeaderBytes <= FirmwareImage::kSize &&
                        size >= ZT8FileBytes(image->chipId);
    fuzz::check(configured == usable, "the configured read refused a usable file or took an unusable one");
    if (configured) {
        fuzz::check(image->zt8DataBytes == size - kZT8HeaderBytes, "data part length");
        fuzz::check(std::memcmp(image->data(), data + kZT8HeaderBytes, image->zt8DataBytes) == 0, "data part bytes");
    }

    RecordingMessageSink messages;
    image->setChip("ZT8A01");
    const ZT8LoadResult loaded = LoadZT8Interactive(*image, path, messages);
    if (loaded) {
        const std::size_t length = std::min(size, kZT8InteractiveCapBytes);
        fuzz::check(length > kZT8HeaderBytes && ZT8HeaderNamesChip(data, kZT8HeaderBytes, "ZT8A01"), "header check");
        fuzz::check(length >= ZT8FileBytes(image->chipId), "a file cut short loaded");
        fuzz::check(loaded.dataBytes == length - kZT8HeaderBytes, "interactive data length");
        fuzz::check(image->checksum == ByteChecksum(data + kZT8HeaderBytes, loaded.dataBytes), "checksum");
        fuzz::check(image->ready, "a loaded image is not ready");
    }
    return 0;
}
