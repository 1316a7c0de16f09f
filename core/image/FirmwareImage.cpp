#include "core/image/FirmwareImage.h"

#include <algorithm>
#include <cstring>

#include "core/chips/ChipTable.h"
#include "core/image/Checksum.h"

namespace isp {

// Value-initialised: the buffer starts zeroed, so bytes no load writes hold
// a known value rather than heap leftovers.
FirmwareImage::FirmwareImage() : bytes_(new std::uint8_t[kSize]()) {}

FirmwareImage::~FirmwareImage() = default;

void FirmwareImage::setChip(std::string_view name) {
    chipName.assign(name);
    chipId = ChipIdByName(name);
}

std::uint8_t FirmwareImage::FillValue(int chipId) {
    switch (chipId) {
    case 13:
    case 14:
    case 21:
        return 0x00;
    default:
        return 0xFF;
    }
}

void FirmwareImage::FillImage(int id) {
    std::memset(bytes_.get(), FillValue(id), kSize);
    zt8DataBytes = 0;
}

std::size_t FirmwareImage::ChecksumLength(int id) const {
    if (!ChipTable::validRow(id)) return 0;
    const ISP_ChipInfo& row = initialChipRow(id);
    std::size_t length = 0;
    if (row.image_kind == kImageWords16) {
        length = zt8DataBytes;
    } else {
        // The window's view of the table: the row's first parameter block.
        const std::int32_t imageSize = chipParams()[row.base_param_index].image_size_bytes;
        if (imageSize > 0) length = static_cast<std::size_t>(imageSize);
    }
    return std::min(length, kSize);
}

std::uint16_t FirmwareImage::ImageChecksum(int id) const {
    if (!ChipTable::validRow(id)) return 0;
    const std::size_t length = ChecksumLength(id);
    if (initialChipRow(id).image_kind == kImage32Bit) return WordChecksum(bytes_.get(), length);
    return ByteChecksum(bytes_.get(), length);
}

}  // namespace isp
