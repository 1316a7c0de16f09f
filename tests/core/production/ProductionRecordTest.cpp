/*
 * Writes production runs to a text record and searches it for serial values already used. append
 * adds one tab-separated line per run, with the header once at the top, and findSuccessfulRolling
 * returns the line number of a successful run with the same chip and value. Having no file means
 * nothing was used, but a file that cannot be read is an error.
 */
#include "core/production/ProductionRecord.h"

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace isp::config {
namespace {

using test::readText;
using test::TempDir;

TEST(ProductionRecord, AppendsLinesUnderOneHeaderAndFindsUsedValues) {
    TempDir dir;
    const ProductionRecord record(dir / "record.txt");
    EXPECT_EQ(record.findSuccessfulRolling("ZT32A05", "FF"), std::nullopt) << "no file yet";

    ProductionRecord::Entry e;
    // This is 2023-11-14 22:13:20 in UTC, the time expected in the lines below.
    e.time = 1700000000;
    e.device = "/dev/hid\traw3";  // a tab inside a field must not make a new field
    e.vid = 0x5EA1;
    e.pid = 0x7040;
    e.chip = "ZT32A05";
    e.checksum = 0x9518;
    e.rolling = "00fe";
    e.result = "fail";
    ASSERT_TRUE(record.append(e));
    e.rolling = "00ff";
    e.result = "success";
    ASSERT_TRUE(record.append(e));
    e.rolling.clear();
    ASSERT_TRUE(record.append(e));

    EXPECT_EQ(readText(dir / "record.txt"),
              std::string(ProductionRecord::kHeader) + "\n" +
                  "2023-11-14T22:13:20Z\t/dev/hid raw3\t5EA1:7040\tZT32A05\t0x9518\t00fe\tfail\n"
                  "2023-11-14T22:13:20Z\t/dev/hid raw3\t5EA1:7040\tZT32A05\t0x9518\t00ff\tsuccess\n"
                  "2023-11-14T22:13:20Z\t/dev/hid raw3\t5EA1:7040\tZT32A05\t0x9518\t-\tsuccess\n");
    EXPECT_EQ(record.findSuccessfulRolling("ZT32A05", "FF"), 3) << "the same number, written otherwise";
    EXPECT_EQ(record.findSuccessfulRolling("ZT32A05", "FE"), std::nullopt) << "a failed run used nothing";
    EXPECT_EQ(record.findSuccessfulRolling("ZT32A04", "FF"), std::nullopt) << "another chip's serials";

    // The parent folder is not created by append, so the write fails.
    const ProductionRecord nowhere(dir / "missing" / "record.txt");
    EXPECT_FALSE(nowhere.append(e));
}

// A record that is there but cannot be read must stop the stamp: it might list
// the value as already used.
TEST(ProductionRecord, ARecordThatCannotBeReadIsAnErrorNotAFreeValue) {
    TempDir dir;
    // A folder in the file's place exists but cannot be read as a text.
    std::filesystem::create_directory(dir / "record.txt");
    const Result<std::optional<int>> line = ProductionRecord(dir / "record.txt").findSuccessfulRolling("ZT32A05", "FF");
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error().code, ErrorCode::Io);
}

}  // namespace
}  // namespace isp::config
