// The HEX reader against binutils: files written by srec_cat (type 04
// records) and by objcopy itself (type 02 records above 64 KiB) must load
// exactly as `objcopy -I ihex -O binary` reads them, up to the largest chip.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/base/MessageSink.h"
#include "core/image/FirmwareImage.h"
#include "core/image/HexLoader.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace isp {
namespace {

using test::Bytes;

// srec_cat and objcopy are outside tools, used only as references here: a
// machine without them skips the comparisons that need them.
bool installed(const char* tool) { return test::findOnPath(tool).has_value(); }

class HexCrossCheckTest : public ::testing::Test {
protected:
    void run(const std::string& tool, const std::vector<std::string>& args) {
        const test::ProgramRun r = test::RunProgram(tool, args);
        std::string command = tool;
        for (const std::string& a : args) command += " " + a;
        ASSERT_EQ(r.exitCode, 0) << command << "\n" << r.err;
    }

    std::string file(const std::string& name) const { return (dir / name).string(); }

    test::TempDir dir;
    std::unique_ptr<FirmwareImage> image = std::make_unique<FirmwareImage>();
    RecordingMessageSink messages;
};

struct Segment {
    std::uint32_t address;
    std::size_t length;
};

TEST_F(HexCrossCheckTest, SrecCatFilesLoadAsObjcopyReadsThem) {
    struct Case {
        const char* name;
        std::vector<Segment> segments;
        int blockSize;
    };
    const std::vector<Case> cases = {
        {"small, 16-byte records", {{0x0, 100}}, 16},
        {"holes across 64 KiB pages, default records", {{0x100, 3000}, {0x1FF00, 70000}, {0x7DF00, 17}}, 32},
        {"largest record a line holds", {{0x2345, 5000}, {0x3FFF0, 0x40}}, 123},
        {"the whole of the largest chip", {{0x0, 0x7E000}}, 16},
    };
    if (!installed("srec_cat") || !installed("objcopy"))
        GTEST_SKIP() << "srec_cat (srecord) and objcopy (binutils) are needed";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> srecCat;
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < c.segments.size(); ++i) {
            const std::string name = "seg" + std::to_string(i) + ".bin";
            test::writeFile(dir / name, test::patternBytes(c.segments[i].length, static_cast<std::uint32_t>(i + 11)));
            srecCat.insert(srecCat.end(), {file(name), "-Binary", "-offset", std::to_string(c.segments[i].address)});
            total += c.segments[i].length;
        }
        srecCat.insert(srecCat.end(),
                       {"-o", file("fw.hex"), "-Intel", "-Output_Block_Size", std::to_string(c.blockSize)});
        run("srec_cat", srecCat);
        run("objcopy", {"-I", "ihex", "-O", "binary", "--gap-fill", "0x00", file("fw.hex"), file("objcopy.bin")});
        const Bytes reference = test::readFile(dir / "objcopy.bin");

        image->setChip("ZT34A01");  // 504 KiB, fill 0x00 like the gap fill above
        const HexLoadResult result = ReadHexFile(*image, dir / "fw.hex", messages);
        ASSERT_EQ(result.status, HexLoadResult::Status::Loaded);
        EXPECT_EQ(result.storedBytes, total);
        EXPECT_TRUE(messages.entries.empty());

        // objcopy's output starts at the lowest address; everything else is fill.
        const std::uint32_t low = c.segments.front().address;
        ASSERT_LE(low + reference.size(), FirmwareImage::kSize);
        const std::uint8_t* bytes = image->data();
        EXPECT_TRUE(std::equal(reference.begin(), reference.end(), bytes + low));
        EXPECT_TRUE(std::all_of(bytes, bytes + low, [](std::uint8_t b) { return b == 0x00; }));
        EXPECT_TRUE(std::all_of(bytes + low + reference.size(), bytes + FirmwareImage::kSize,
                                [](std::uint8_t b) { return b == 0x00; }));
    }
}

// objcopy writes an extended segment record (type 02) for every 64 KiB
// above the first; a 200 KiB file must land where objcopy itself reads it.
TEST_F(HexCrossCheckTest, ObjcopyWrittenFilesWithType02LoadWhole) {
    if (!installed("objcopy")) GTEST_SKIP() << "objcopy (binutils) is needed";
    const Bytes original = test::patternBytes(200 * 1024, 5);
    test::writeFile(dir / "fw.bin", original);
    run("objcopy", {"-I", "binary", "-O", "ihex", file("fw.bin"), file("fw.hex")});
    const std::string text = test::readText(dir / "fw.hex");
    ASSERT_NE(text.find(":020000021000EC"), std::string::npos) << "objcopy no longer writes extended segment records";
    ASSERT_EQ(text.find(":02000004"), std::string::npos) << "the file must exercise type 02 alone";

    run("objcopy", {"-I", "ihex", "-O", "binary", file("fw.hex"), file("roundtrip.bin")});
    const Bytes reference = test::readFile(dir / "roundtrip.bin");
    ASSERT_EQ(reference, original);

    image->setChip("ZT32A07");  // 256 KiB, fill 0xFF
    const HexLoadResult result = ReadHexFile(*image, dir / "fw.hex", messages);
    ASSERT_EQ(result.status, HexLoadResult::Status::Loaded);
    EXPECT_EQ(result.storedBytes, original.size());
    const std::uint8_t* bytes = image->data();
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), bytes));
    EXPECT_TRUE(std::all_of(bytes + reference.size(), bytes + FirmwareImage::kSize,
                            [](std::uint8_t b) { return b == 0xFF; }));

    // The same file for a 128 KiB chip is refused, not cut.
    image->setChip("ZT32A06");
    const HexLoadResult tooBig = ReadHexFile(*image, dir / "fw.hex", messages);
    EXPECT_EQ(tooBig.status, HexLoadResult::Status::OutsideChip);
    EXPECT_EQ(tooBig.outside.last, original.size() - 1);
}

}  // namespace
}  // namespace isp
