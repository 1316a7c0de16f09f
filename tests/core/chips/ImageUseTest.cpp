// Which image bytes each chip's procedure reads: the set the HEX and BIN
// readers hold a file to, and where a rolling code may lie.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/chips/ChipTable.h"
#include "core/chips/ImageUse.h"

namespace isp {
namespace {

using Role = ImageUseRole;

std::string text(const ImageUse& use) {
    std::string out;
    for (const ImageStretch& s : use.stretches()) {
        char part[64];
        std::snprintf(part, sizeof part, "[%zX,%zX)%d ", s.begin, s.end, static_cast<int>(s.role));
        out += part;
    }
    return out;
}

TEST(ImageUse, StretchesOfEachKindOfProcedure) {
    struct Case {
        const char* model;
        std::vector<ImageStretch> stretches;
    };
    const std::vector<Case> cases = {
        // Kind 11, byte-addressed: frames up to the checksum length, the
        // 32-byte code option, and the stamp at twice its address, past the
        // 16 KiB of flash.
        {"ZT8A29", {{0, 0x3400, Role::Program}, {0x3FE0, 0x4000, Role::CodeOption}, {0x6808, 0x680C, Role::Stamp}}},
        // Kind 9: frames and checksum over the image size, nothing else.
        {"ZT32A01", {{0, 0x10000, Role::Program}}},
        {"ZT34A01", {{0, 0x7E000, Role::Program}}},
        // Kind 0, two blocks by variant: the larger checksum length counts.
        {"ZT8A01", {{0, 0x4000, Role::Program}, {0x4018, 0x401C, Role::Stamp}, {0x4FF8, 0x5000, Role::CodeOption}}},
        // Kind 6: frames from offset 8.
        {"ZT8A24", {{0, 0x7400, Role::Program}, {0x7518, 0x751C, Role::Stamp}, {0x7FF8, 0x8000, Role::CodeOption}}},
        // Kind 8: the code option is where its page is rebuilt from.
        {"ZT8A26", {{0, 0x1A00, Role::Program}, {0x1A20, 0x1A24, Role::Stamp}, {0x1FF8, 0x2000, Role::CodeOption}}},
        // Kind 10: the 512-byte code-option area.
        {"ZT8A27", {{0, 0x7600, Role::Program}, {0x7820, 0x7824, Role::Stamp}, {0x7E00, 0x8000, Role::CodeOption}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const ImageUse use = ImageUse::ofRow(ChipIdByName(c.model));
        std::string want;
        for (const ImageStretch& s : c.stretches) {
            char part[64];
            std::snprintf(part, sizeof part, "[%zX,%zX)%d ", s.begin, s.end, static_cast<int>(s.role));
            want += part;
        }
        EXPECT_EQ(text(use), want);
    }
    EXPECT_TRUE(ImageUse::ofRow(-1).stretches().empty());
    EXPECT_TRUE(ImageUse::ofRow(kChipRowCount).stretches().empty());
}

TEST(ImageUse, DescribeNamesEachStretchAndWhatItIsFor) {
    EXPECT_EQ(ImageUse::ofRow(ChipIdByName("ZT8A29")).describe(),
              "0x0 to 0x33FF (program), 0x3FE0 to 0x3FFF (code option) and 0x6808 to 0x680B (version stamp)");
    EXPECT_EQ(ImageUse::ofRow(ChipIdByName("ZT32A02")).describe(), "0x0 to 0x7FFF (program)");
}

// A rolling code must be sent to the device: bytes only summed into the
// checksum (the first 16 of a ZT8 image) or only compared (the stamp) never
// reach it.
TEST(ImageUse, SendsOnlyFramesAndCodeOption) {
    struct Case {
        const char* model;
        std::size_t offset, bytes;
        bool sent;
    };
    const std::vector<Case> cases = {
        {"ZT8A29", 0x10, 4, true},       {"ZT8A29", 0x33FC, 4, true},   {"ZT8A29", 0x33FE, 4, false},
        {"ZT8A29", 0x3400, 1, false},    {"ZT8A29", 0x3FE0, 32, true},  {"ZT8A29", 0x6808, 4, false},
        {"ZT8A01", 0x0, 4, false},       {"ZT8A01", 0x10, 2, true},     {"ZT8A01", 0x4FF8, 8, true},
        {"ZT8A01", 0x4018, 4, false},    {"ZT8A24", 0x8, 8, true},      {"ZT32A05", 0xFFFC, 4, true},
        {"ZT32A05", 0xFFFD, 4, false},   {"ZT32A05", 0x10000, 1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ImageUse::ofRow(ChipIdByName(c.model)).sends(c.offset, c.bytes), c.sent)
            << c.model << " 0x" << std::hex << c.offset << " +" << c.bytes;
    }
}

// Every row: the stretches lie inside the 1 MiB image, a full ZT8 file's
// data part covers what a ZT8 chip reads, and a 32-bit chip reads its image
// size from 0.
TEST(ImageUse, EveryRowReadsInsideWhatItsFilesCarry) {
    for (int row = 0; row < kChipRowCount; ++row) {
        const ISP_ChipInfo& info = initialChipRow(row);
        SCOPED_TRACE(info.family);
        const ImageUse use = ImageUse::ofRow(row);
        ASSERT_FALSE(use.stretches().empty());
        EXPECT_LE(use.end(), 0x100000u);
        const auto imageSize = static_cast<std::size_t>(info.param->image_size_bytes);
        if (info.image_kind == kImageWords16) {
            EXPECT_LE(use.end(), imageSize - 256);
        }
        if (info.image_kind == kImage32Bit) {
            EXPECT_TRUE(use.isOneStretchFromZero());
            EXPECT_EQ(use.end(), imageSize);
        }
    }
}

}  // namespace
}  // namespace isp
