#include "core/image/FirmwareImage.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <new>
#include <cstdio>
#include <cstring>

#include "core/chips/ChipTable.h"
#include "core/chips/ImageUse.h"
#include "core/image/Checksum.h"
#include "core/image/ImageMessages.h"

namespace isp {

namespace {

constexpr std::size_t kHugePage = 2u << 20;

// The buffer comes zeroed from the kernel, so bytes no load writes hold a
// known value rather than heap leftovers. Every load fills the whole
// megabyte, and a fresh buffer taking that as 256 separate page faults costs
// more than reading a large HEX file. So the buffer is the start of a whole
// 2 MiB-aligned huge page's worth of address space, which the kernel may back
// with one huge page. Where that is refused, the pages come on first touch.
constexpr std::size_t kMappedBytes = kHugePage;
static_assert(FirmwareImage::kSize + FirmwareImage::kScratchSize <= kMappedBytes);

std::uint8_t* mapImage(FirmwareImage::Pages pages) {
    void* area = mmap(nullptr, kMappedBytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) throw std::bad_alloc();
    // Keep only the aligned stretch.
    const auto start = reinterpret_cast<std::uintptr_t>(area);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
    const std::uintptr_t end = start + kMappedBytes + kHugePage;
    if (aligned > start) munmap(area, aligned - start);
    if (end > aligned + kMappedBytes) munmap(reinterpret_cast<void*>(aligned + kMappedBytes), end - (aligned + kMappedBytes));
    auto* bytes = reinterpret_cast<std::uint8_t*>(aligned);
    if (pages == FirmwareImage::Pages::Small) {
        (void)madvise(bytes, kMappedBytes, MADV_NOHUGEPAGE);
        return bytes;
    }
    (void)madvise(bytes, kMappedBytes, MADV_HUGEPAGE);
    // The first touch brings the whole huge page where the kernel grants
    // one. Only a fault does this: it holds this mapping's own lock, while
    // making the pages present in one call (MADV_POPULATE_WRITE) holds the
    // lock of the whole address space as long as pages are found and zeroed,
    // stalling another thread's mmap (a library being loaded) and every
    // fault queued behind it.
    *static_cast<volatile std::uint8_t*>(bytes) = 0;
    return bytes;
}

}  // namespace

void FirmwareImage::Release::operator()(std::uint8_t* bytes) const { munmap(bytes, kMappedBytes); }

FirmwareImage::FirmwareImage(Pages pages) : bytes_(mapImage(pages)) {}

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
    const std::uint8_t fill = FillValue(id);
    if (fill != 0x00 || !untouched_) std::memset(bytes_.get(), fill, kSize);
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

std::optional<FirmwareImage::DataOutsideUse> FirmwareImage::FindDataOutsideUse() const {
    const std::uint8_t fill = FillValue(chipId);
    const ImageUse use = ImageUse::ofRow(chipId);
    const std::uint8_t* const bytes = bytes_.get();
    auto firstData = [&](std::size_t from, std::size_t to) -> std::optional<std::size_t> {
        for (std::size_t i = from; i < to; ++i)
            if (bytes[i] != fill) return i;
        return std::nullopt;
    };
    auto lastData = [&](std::size_t from, std::size_t to) {
        std::size_t i = to;
        while (i > from && bytes[i - 1] == fill) --i;
        return i - 1;
    };

    // The gaps between the stretches the chip reads: a few KiB at most.
    std::size_t from = 0;
    for (const ImageStretch& s : use.stretches()) {
        const std::size_t to = std::min(s.begin, kSize);
        if (from < to) {
            if (const auto first = firstData(from, to)) return DataOutsideUse{*first, lastData(*first, to)};
        }
        from = std::max(from, std::min(s.end, kSize));
    }

    // The rest of the megabyte: block by block from the end, each compared
    // with a block of fill by memcmp (the C library's fastest loop), since
    // most of it is fill and this runs on every load.
    constexpr std::size_t kBlock = 4096;
    static const std::array<std::uint8_t, kBlock> kOnes = [] {
        std::array<std::uint8_t, kBlock> block;
        block.fill(0xFF);
        return block;
    }();
    static const std::array<std::uint8_t, kBlock> kZeros{};
    const std::uint8_t* fillBlock = fill == 0xFF ? kOnes.data() : fill == 0x00 ? kZeros.data() : nullptr;
    std::size_t i = kSize;
    while (fillBlock != nullptr && i - from >= kBlock && std::memcmp(bytes + i - kBlock, fillBlock, kBlock) == 0)
        i -= kBlock;
    for (; i > from; --i) {
        if (bytes[i - 1] != fill) {
            // Found from the end: the refusal names where the data starts too.
            return DataOutsideUse{*firstData(from, i), i - 1};
        }
    }
    return std::nullopt;
}

std::uint16_t FirmwareImage::ImageChecksum(int id) const {
    if (!ChipTable::validRow(id)) return 0;
    const std::size_t length = ChecksumLength(id);
    if (initialChipRow(id).image_kind == kImage32Bit) return WordChecksum(bytes_.get(), length);
    return ByteChecksum(bytes_.get(), length);
}

std::string outsideChipMessage(const FirmwareImage::DataOutsideUse& data, int chipId, std::string_view chipName) {
    const ImageUse use = ImageUse::ofRow(chipId);
    const auto name = static_cast<int>(chipName.size());
    char text[320];
    if (use.isOneStretchFromZero() && data.first >= use.end()) {
        // The whole flash from its start: the data lies past its end.
        const std::size_t chipBytes = use.end();
        char size[32];
        if (chipBytes % 1024 == 0) {
            std::snprintf(size, sizeof size, "%zu KiB", chipBytes / 1024);
        } else {
            std::snprintf(size, sizeof size, "%zu-byte", chipBytes);
        }
        std::snprintf(text, sizeof text,
                      "The firmware has data up to address 0x%zX, past the %s flash of %.*s (addresses 0x0 to 0x%zX)",
                      data.last, size, name, chipName.data(), chipBytes - 1);
        return text;
    }
    char where[64];
    if (data.first == data.last) {
        std::snprintf(where, sizeof where, "at address 0x%zX", data.first);
    } else {
        std::snprintf(where, sizeof where, "at addresses 0x%zX to 0x%zX", data.first, data.last);
    }
    std::snprintf(text, sizeof text, "The firmware has data %s, where %.*s takes none: it reads only %s", where, name,
                  chipName.data(), use.describe().c_str());
    return text;
}

}  // namespace isp
