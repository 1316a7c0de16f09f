// The image buffer, its fill values and the two checksums.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "core/chips/ChipTable.h"
#include "core/image/Checksum.h"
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

TEST(FirmwareImage, OneZeroedBufferAtAFixedAddress) {
    static_assert(!std::is_copy_constructible_v<FirmwareImage> && !std::is_move_constructible_v<FirmwareImage>);
    static_assert(FirmwareImage::kSize == 0x100000);
    auto image = std::make_unique<FirmwareImage>();
    const std::uint8_t* address = image->data();
    EXPECT_TRUE(std::all_of(address, address + FirmwareImage::kSize, [](std::uint8_t b) { return b == 0; }));
    image->FillImage(9);
    EXPECT_EQ(image->data(), address);
    EXPECT_EQ(image->bytes().data(), address);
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
