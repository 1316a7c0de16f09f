// The image buffer, its fill values and the two checksums.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "core/chips/ChipTable.h"
#include "core/image/Checksum.h"
#include "core/chips/ImageUse.h"
#include "core/image/FirmwareImage.h"
#include "tests/support/FirmwareFiles.h"

namespace isp {
namespace {

using test::Bytes;

struct ChecksumCase {
    const char* name;
    Bytes data;
    std::uint16_t byteSum;
    std::uint16_t wordSum;
};

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(Checksum, KnownValuesAndWrapAround) {
    const std::vector<ChecksumCase> cases = {
        {"empty", {}, 0x0000, 0x0000},
        {"abc", text("abc"), 0x0126, 0x6261},  // word sum: "ab" only, the odd 'c' is not read
        {"abcd", text("abcd"), 0x018A, 0xC6C4},
        {"low byte first", {0x34, 0x12}, 0x0046, 0x1234},
        {"0x102 bytes of 0xFF", Bytes(0x102, 0xFF), 0x00FE, 0xFF7F},  // 0x100FE and 0x80FF7F, wrapped
        {"0x20000 bytes of 0xFF", Bytes(0x20000, 0xFF), 0x0000, 0x0000},
        {"0x101 words of 0x0101", Bytes(0x202, 0x01), 0x0202, 0x0201},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A heap copy of exactly the input size, so a read past the end is an ASan report.
        const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[std::max<std::size_t>(c.data.size(), 1)]);
        std::copy(c.data.begin(), c.data.end(), exact.get());
        EXPECT_EQ(ByteChecksum(exact.get(), c.data.size()), c.byteSum);
        EXPECT_EQ(WordChecksum(exact.get(), c.data.size()), c.wordSum);
    }
}

// The sums take eight bytes at a time in lanes folded before they overflow:
// against the plain byte-by-byte sums, at every length and offset around the
// eight-byte steps and the fold points, on data that fills the lanes fastest
// (0xFF) and on mixed data.
TEST(Checksum, AgreesWithThePlainSumsAtEveryLengthAndAlignment) {
    const auto plainBytes = [](const std::uint8_t* d, std::size_t n) {
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < n; ++i) sum += d[i];
        return static_cast<std::uint16_t>(sum);
    };
    const auto plainWords = [](const std::uint8_t* d, std::size_t n) {
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i + 1 < n; i += 2) sum += static_cast<std::uint32_t>(d[i] | d[i + 1] << 8);
        return static_cast<std::uint16_t>(sum);
    };
    Bytes mixed(FirmwareImage::kSize + 16);
    std::uint32_t x = 12345;
    for (auto& b : mixed) b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 16);
    const Bytes full(FirmwareImage::kSize + 16, 0xFF);
    for (const Bytes* data : std::vector<const Bytes*>{&full, &mixed}) {
        std::vector<std::size_t> lengths;
        for (std::size_t n = 0; n < 40; ++n) lengths.push_back(n);
        for (const std::size_t around : {std::size_t{8 * 128}, std::size_t{8 * 32768}, FirmwareImage::kSize - 8})
            for (std::size_t n = around - 9; n <= around + 9; ++n) lengths.push_back(n);
        lengths.push_back(FirmwareImage::kSize);
        for (const std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
            for (const std::size_t n : lengths) {
                const std::uint8_t* d = data->data() + offset;
                ASSERT_EQ(ByteChecksum(d, n), plainBytes(d, n)) << n << " bytes at +" << offset;
                ASSERT_EQ(WordChecksum(d, n), plainWords(d, n)) << n << " bytes at +" << offset;
            }
        }
    }
}

TEST(FirmwareImage, DataPastAOneStretchChipIsFoundToItsLastByte) {
    const int zt32a01 = ChipIdByName("ZT32A01");  // 64 KiB, fill 0xFF
    const std::size_t chip = ImageUse::ofRow(zt32a01).end();
    ASSERT_EQ(chip, 0x10000u);
    auto image = std::make_unique<FirmwareImage>();
    image->setChip("ZT32A01");
    using Outside = FirmwareImage::DataOutsideUse;
    auto found = [&] { return image->FindDataOutsideUse().value_or(Outside{0, 0}); };
    for (const std::size_t at : {chip, chip + 1, chip + 7, chip + 8, chip + 12345, FirmwareImage::kSize - 4097,
                                 FirmwareImage::kSize - 4096, FirmwareImage::kSize - 4095, FirmwareImage::kSize - 9,
                                 FirmwareImage::kSize - 8, FirmwareImage::kSize - 1}) {
        image->FillImage(zt32a01);
        image->data()[chip - 1] = 0x00;  // inside the chip: never counted
        EXPECT_EQ(image->FindDataOutsideUse(), std::nullopt);
        image->data()[at] = 0xFE;
        image->data()[chip + 2] = 0x00;
        EXPECT_EQ(found().first, std::min(at, chip + 2)) << at;
        EXPECT_EQ(found().last, std::max(at, chip + 2)) << at;
    }
    // A chip whose fill is 0x00: 0xFF past it is data.
    for (int id = 0; id < kChipRowCount; ++id) {
        if (FirmwareImage::FillValue(id) != 0x00) continue;
        image->chipId = id;
        image->FillImage(id);
        EXPECT_EQ(image->FindDataOutsideUse(), std::nullopt);
        image->data()[FirmwareImage::kSize - 3] = 0xFF;
        EXPECT_EQ(found().first, FirmwareImage::kSize - 3);
        EXPECT_EQ(found().last, FirmwareImage::kSize - 3);
        break;
    }
}

TEST(FirmwareImage, OneZeroedBufferAtAFixedAddress) {
    static_assert(!std::is_copy_constructible_v<FirmwareImage> && !std::is_move_constructible_v<FirmwareImage>);
    static_assert(FirmwareImage::kSize == 0x100000);
    for (const FirmwareImage::Pages pages : {FirmwareImage::Pages::Huge, FirmwareImage::Pages::Small}) {
        SCOPED_TRACE(pages == FirmwareImage::Pages::Huge ? "huge page" : "small pages");
        auto image = std::make_unique<FirmwareImage>(pages);
        const std::uint8_t* address = image->data();
        EXPECT_TRUE(std::all_of(address, address + FirmwareImage::kSize, [](std::uint8_t b) { return b == 0; }));
        const std::span<std::uint8_t> scratch = image->scratch();
        EXPECT_TRUE(std::all_of(scratch.begin(), scratch.end(), [](std::uint8_t b) { return b == 0; }));
        image->FillImage(9);
        scratch.back() = 0x5A;  // the whole mapping is writable
        EXPECT_EQ(image->data(), address);
        EXPECT_EQ(image->bytes().data(), address);
        EXPECT_EQ(image->data()[FirmwareImage::kSize - 1], 0xFF);
    }
}

TEST(FirmwareImage, FillValueByChipId) {
    auto image = std::make_unique<FirmwareImage>();
    for (int id = -1; id <= kChipRowCount; ++id) {
        SCOPED_TRACE(id);
        const std::uint8_t expected = (id == 13 || id == 14 || id == 21) ? 0x00 : 0xFF;
        EXPECT_EQ(FirmwareImage::FillValue(id), expected);
        image->zt8DataBytes = 5;
        std::fill_n(image->data(), FirmwareImage::kSize, static_cast<std::uint8_t>(0x5A));
        image->FillImage(id);
        const auto bytes = image->bytes();
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), expected), static_cast<std::ptrdiff_t>(FirmwareImage::kSize));
        EXPECT_EQ(image->zt8DataBytes, 0u);
    }
}

TEST(FirmwareImage, SetChipLooksTheNameUpExactly) {
    auto image = std::make_unique<FirmwareImage>();
    image->setChip("ZT8A23");
    EXPECT_EQ(image->chipId, 5);
    EXPECT_EQ(image->chipName, "ZT8A23");
    image->setChip("zt32a05");  // letter case counts: unknown, so row 0
    EXPECT_EQ(image->chipId, 0);
    EXPECT_EQ(image->chipName, "zt32a05");
}

// Reference sums written independently of the code under test.
std::uint16_t referenceSum(const std::uint8_t* p, std::size_t n, bool words) {
    unsigned long sum = 0;
    if (words) {
        for (std::size_t i = 0; i + 1 < n; i += 2) sum += p[i] + 256ul * p[i + 1];
    } else {
        for (std::size_t i = 0; i < n; ++i) sum += p[i];
    }
    return static_cast<std::uint16_t>(sum % 65536);
}

TEST(FirmwareImage, LoadTimeChecksumByImageKind) {
    struct Case {
        const char* model;
        std::size_t length;
        bool words;
    };
    const std::vector<Case> cases = {
        {"ZT32A05", 0x10000, true},   // kind 1, block 17
        {"ZT32A01", 0x10000, true},   // kind 1, rows 9..11 differ by their first block
        {"ZT32A02", 0x8000, true},
        {"ZT32A03", 0x4000, true},
        {"ZT34A01", 0x7E000, true},   // the largest part
        {"ZT8A29", 0x4000, false},    // kind 2: byte sum
        {"ZT8A01", 0x1234, false},    // kind 0: the ZT8 data part as read
    };
    auto image = std::make_unique<FirmwareImage>();
    const Bytes pattern = test::patternBytes(FirmwareImage::kSize);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        std::copy(pattern.begin(), pattern.end(), image->data());
        image->setChip(c.model);
        image->zt8DataBytes = 0x1234;
        ASSERT_EQ(image->ChecksumLength(image->chipId), c.length);
        const std::uint16_t sum = image->ImageChecksum(image->chipId);
        EXPECT_EQ(sum, referenceSum(image->data(), c.length, c.words));
        // The range ends exactly at `length`: the byte after it does not count, the last byte in it does.
        image->data()[c.length] ^= 0x01;
        EXPECT_EQ(image->ImageChecksum(image->chipId), sum);
        image->data()[c.length - 1] ^= 0x01;
        EXPECT_NE(image->ImageChecksum(image->chipId), sum);
    }
    EXPECT_EQ(image->ImageChecksum(-1), 0);
    EXPECT_EQ(image->ImageChecksum(kChipRowCount), 0);
}

}  // namespace
}  // namespace isp
