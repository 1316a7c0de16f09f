// The chip table checked as a whole for internal consistency, and the lookups
// and run-time updates other parts rely on.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/chips/ChipTable.h"

namespace isp {
namespace {

TEST(ChipTableTest, RowsAreNumberedAndPointInsideTheOtherTables) {
    for (int r = 0; r < kChipRowCount; ++r) {
        const ISP_ChipInfo& row = initialChipRow(r);
        SCOPED_TRACE(row.family);
        EXPECT_EQ(row.id, r);
        EXPECT_EQ(row.vid, kBootLoaderVid);
        EXPECT_LT(row.base_param_index, kParamBlockCount);
        EXPECT_EQ(row.param, &chipParams()[row.base_param_index]);
        EXPECT_LT(row.timing_index, kTimingCount);
        EXPECT_GE(row.procedure_kind, 0);
        EXPECT_LE(row.procedure_kind, 11);
        // 64-byte reports belong to the 64-byte procedures, 8-byte to the rest.
        EXPECT_EQ(row.report_length, row.procedure_kind >= 9 ? 64 : 8);
        // The 32-bit family reports version byte 0 = 0x20.
        EXPECT_EQ(row.version0, row.image_kind == kImage32Bit ? 0x20 : 0x00);
    }
}

TEST(ChipTableTest, FramesCoverTheVerifiedRange) {
    ChipTable table;
    for (int r = 0; r < kChipRowCount; ++r) {
        const ISP_ChipInfo& row = table.row(r);
        const ISP_ChipParam& p = *row.param;
        SCOPED_TRACE(std::string(row.family) + " block " + std::to_string(row.base_param_index));
        switch (row.procedure_kind) {
            case 6:  // frames start at image byte 8
                EXPECT_EQ(p.frame_count * 8 + 8, p.checksum_length_bytes);
                break;
            case 9:  // 64-byte frames from byte 0, verified over the image size
                EXPECT_EQ(p.frame_count * 64, p.image_size_bytes);
                break;
            case 10:
            case 11:
                EXPECT_EQ(p.frame_count * 64, p.checksum_length_bytes);
                break;
            default:  // 8-byte frames from image byte 16
                EXPECT_EQ(p.frame_count * 8 + 16, p.checksum_length_bytes);
        }
    }
}

// The entry reads the image's version stamp at twice the block's stamp
// address on every chip. On the ZT8 family that lies inside the file's data
// part (the image size counts the 256-byte header); on the byte-addressed
// chip it lies past its 16 KiB, where its firmware files carry it.
TEST(ChipTableTest, VersionStampIsReadAtTwiceItsAddress) {
    for (int r = 0; r < kChipRowCount; ++r) {
        const ISP_ChipInfo& row = initialChipRow(r);
        if (row.image_kind != kImageWords16) continue;
        const ISP_ChipParam& p = *row.param;
        SCOPED_TRACE(row.family);
        EXPECT_LE(p.stampOffset() + 4, static_cast<std::size_t>(p.image_size_bytes) - 256);
    }
    EXPECT_EQ(chipParams()[19].stampOffset(), 0x6808u);
    EXPECT_EQ(chipParams()[0].stampOffset(), 0x4018u);
}

TEST(ChipTableTest, ModelNamesAreUniqueAndNameEveryRow) {
    std::set<std::string> names;
    std::set<int> rows;
    for (const ISP_ChipName& n : chipModelNames()) {
        EXPECT_TRUE(names.insert(n.name).second) << n.name;
        rows.insert(n.id);
    }
    EXPECT_EQ(names.size(), 40u);
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(kChipRowCount));
}

TEST(ChipTableTest, NameLookupIsExactAndFallsBackToRowZero) {
    struct Case {
        const char* name;
        int row;
        bool known;
    } cases[] = {
        {"ZT8A01", 0, true},  {"ZT8A23", 5, true},   {"ZT8A24", 6, true}, {"ZT32A05", 14, true},
        {"ZT32A09", 22, true}, {"zt8a23", 0, false}, {"ZT8A2", 0, false}, {"", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChipIdByName(c.name), c.row);
        EXPECT_EQ(findChipByName(c.name).has_value(), c.known);
    }
}

TEST(ChipTableTest, DeviceVersionSelectsTheParameterBlock) {
    ChipTable table;
    ASSERT_TRUE(table.applyDeviceVersion(0, 0, 1, 1));
    EXPECT_EQ(table.row(0).param->blank_checksum, 0xB1B0);
    EXPECT_EQ(table.row(0).param->frame_count, 0x7DE);
    EXPECT_EQ(table.row(0).variant, 1);
    ASSERT_TRUE(table.applyDeviceVersion(0, 0, 0, 0));
    EXPECT_EQ(table.row(0).param->blank_checksum, 0xB0B0);
    // Rows 9..11 start with variants 3, 2, 1.
    EXPECT_EQ(table.row(9).variant, 3);
    EXPECT_EQ(table.row(10).variant, 2);
    EXPECT_EQ(table.row(11).variant, 1);
}

TEST(ChipTableTest, VariantPastTheLastBlockIsRefusedAndChangesNothing) {
    ChipTable table;
    const ISP_ChipParam* before = table.row(22).param;
    EXPECT_FALSE(table.applyDeviceVersion(22, 0, 3, 3));
    EXPECT_FALSE(table.applyDeviceVersion(22, 0, 0xFF, 0xFF));
    EXPECT_EQ(table.row(22).param, before);
    EXPECT_EQ(table.row(22).variant, 0);
    EXPECT_TRUE(table.applyDeviceVersion(21, 0, 1, 1));  // block 25 is the last one
}

TEST(ChipTableTest, TimingFollowsTheRow) {
    ChipTable table;
    EXPECT_EQ(table.timing(0).erase_step_ms, 17);
    EXPECT_EQ(table.timing(21).program_step_ms, 8);
    EXPECT_EQ(table.timing(16).program_step_ms, 16);
}

}  // namespace
}  // namespace isp
