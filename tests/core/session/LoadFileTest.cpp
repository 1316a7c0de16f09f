// The window's Load File after its dialogs: the type rule of a HEX/BIN path,
// what each image kind reads, the companion rolling-code file, and what a
// cancelled dialog or a refused file leaves behind.
#include "core/session/LoadFile.h"

#include <gtest/gtest.h>

#include "core/base/MessageSink.h"
#include "core/chips/ChipTable.h"
#include "core/image/FirmwareImage.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/TempDir.h"

namespace isp::session {
namespace {

using isp::test::makeHex;
using isp::test::makeZT8;
using isp::test::pattern;
using isp::test::TempDir;
using isp::test::writeFile;

TEST(LoadFileType, HexOrBinAnywhereAfterTheFirstCharacterLetterCaseCounting) {
    struct Case {
        const char* path;
        LoadFileType type;
    };
    for (const Case& c : {Case{"C:/fw/app.hex", LoadFileType::Hex}, Case{"app.bin", LoadFileType::Bin},
                          Case{"x.HEX", LoadFileType::None}, Case{"FW.Bin", LoadFileType::None},
                          Case{".hex", LoadFileType::None}, Case{".bin", LoadFileType::None},
                          Case{"..hex", LoadFileType::Hex}, Case{"a.bin.hex", LoadFileType::Hex},
                          Case{"a.hex.bin", LoadFileType::Hex}, Case{"old.bin/app.txt", LoadFileType::Bin},
                          Case{"app.hexdump", LoadFileType::Hex}, Case{"app.txt", LoadFileType::None},
                          Case{"", LoadFileType::None}}) {
        EXPECT_EQ(loadFileTypeOf(c.path), c.type) << c.path;
    }
}

class LoadFileTest : public ::testing::Test {
protected:
    LoadFileOutcome load(const char* chip, const std::filesystem::path& path) {
        return LoadFile(image, chip, path, messages, "Orvel ISP Tool");
    }

    TempDir dir;
    FirmwareImage image;
    RecordingMessageSink messages;
};

TEST_F(LoadFileTest, HexAndBinLoadForTheirChipsAndCheckTheCompanionFile) {
    writeFile(dir / "app.hex", makeHex(pattern(64, 3)));
    writeFile(dir / "app.bin", std::string(16, '\x5A'));
    // A usable rolling code for the byte-addressed chip: its range is blank (0xFF) after a short file.
    writeFile(dir / "app.INI", "[Rolling Code]\r\nAddress=0x100\r\nByte_Length=2\r\nCount=0010\r\nStep=1\r\n");

    const LoadFileOutcome hex = load("ZT32A05", dir / "app.hex");
    EXPECT_TRUE(hex.loaded);
    EXPECT_EQ(hex.type, LoadFileType::Hex);
    EXPECT_EQ(hex.inputs, FamilyInputs::SecurityLevels);
    EXPECT_TRUE(image.ready);
    EXPECT_EQ(image.chipName, "ZT32A05");
    EXPECT_EQ(image.checksum, image.ImageChecksum(image.chipId));
    EXPECT_EQ(std::vector<std::uint8_t>(image.data(), image.data() + 64), pattern(64, 3));
    EXPECT_EQ(hex.companion, dir / "app.INI");
    EXPECT_TRUE(hex.rollingCodeChecked);
    // Kind 1 reads the width in 32-bit words, and the file gives none: not usable here.
    EXPECT_FALSE(hex.rollingCodeAvailable);
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_EQ(messages.entries[0].text, "The format of Rolling Code (.INI) has some question !!!");

    messages.entries.clear();
    const LoadFileOutcome bin = load("ZT8A29", dir / "app.bin");
    EXPECT_TRUE(bin.loaded);
    EXPECT_EQ(bin.type, LoadFileType::Bin);
    EXPECT_EQ(image.data()[15], 0x5A);
    EXPECT_EQ(image.data()[16], 0xFF) << "filled with the chip's fill value";
    EXPECT_TRUE(bin.rollingCodeAvailable);
    EXPECT_TRUE(messages.entries.empty());
}

TEST_F(LoadFileTest, AnExtensionInCapitalsLoadsNothingAndSaysNothing) {
    writeFile(dir / "APP.HEX", makeHex(pattern(64, 3)));
    image.data()[0] = 0x77;
    const LoadFileOutcome outcome = load("ZT32A05", dir / "APP.HEX");
    EXPECT_FALSE(outcome.loaded);
    EXPECT_EQ(outcome.type, LoadFileType::None);
    EXPECT_TRUE(outcome.companion.empty());
    EXPECT_FALSE(outcome.rollingCodeChecked);
    EXPECT_EQ(outcome.inputs, FamilyInputs::Unchanged);
    EXPECT_EQ(image.data()[0], 0x77);
    EXPECT_FALSE(image.ready);
    EXPECT_TRUE(messages.entries.empty());
}

// A refused file still updates the rolling-code availability, but the image
// is not ready and the inputs stay as they were.
TEST_F(LoadFileTest, ARefusedHexFileStillChecksTheRollingCode) {
    writeFile(dir / "bad.hex", ":0400000001020304F0\n:00000001FF\n");
    const LoadFileOutcome outcome = load("ZT32A05", dir / "bad.hex");
    EXPECT_FALSE(outcome.loaded);
    EXPECT_EQ(outcome.type, LoadFileType::Hex);
    EXPECT_TRUE(outcome.rollingCodeChecked);
    EXPECT_EQ(outcome.companion, dir / "bad.INI");
    EXPECT_EQ(outcome.inputs, FamilyInputs::Unchanged);
    EXPECT_FALSE(image.ready);
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_EQ(messages.entries[0].text, "The checksum in hex file is error!! Line number(1)");
    EXPECT_EQ(messages.entries[0].caption, "Orvel ISP Tool");
}

// After a good load, a file that loads nothing keeps the earlier firmware
// for its own chip, and a refused file leaves no ready image behind: part of
// the image has been overwritten.
TEST_F(LoadFileTest, AfterAGoodLoadNothingProgrammableIsLeftForTheWrongChipOrHalfWritten) {
    writeFile(dir / "app.hex", makeHex(pattern(64, 3)));
    writeFile(dir / "APP.HEX", makeHex(pattern(64, 4)));
    // Data records, then no end record: written, then refused.
    std::string noEnd = makeHex(pattern(64, 5));
    noEnd.erase(noEnd.find(":00000001FF"));
    writeFile(dir / "bad.hex", noEnd);
    ASSERT_TRUE(load("ZT32A05", dir / "app.hex").loaded);

    EXPECT_FALSE(load("ZT8A29", dir / "APP.HEX").loaded);
    EXPECT_TRUE(image.ready);
    EXPECT_EQ(image.chipName, "ZT32A05");
    EXPECT_FALSE(load("ZT8A29", {}).loaded);
    EXPECT_EQ(image.chipName, "ZT32A05");

    EXPECT_FALSE(load("ZT32A05", dir / "bad.hex").loaded);
    EXPECT_FALSE(image.ready);
}

TEST_F(LoadFileTest, TheZT8FamilyReadsItsHeaderCheckedFile) {
    writeFile(dir / "app.zt8", makeZT8("ZT8A01", pattern(0x5000, 9)));
    const LoadFileOutcome outcome = load("ZT8A01", dir / "app.zt8");
    EXPECT_TRUE(outcome.loaded);
    EXPECT_EQ(outcome.type, LoadFileType::None) << "only HEX/BIN loads remember a type";
    EXPECT_EQ(outcome.inputs, FamilyInputs::Password);
    EXPECT_EQ(outcome.companion, dir / "app.INI");
    EXPECT_TRUE(image.ready);
    EXPECT_EQ(image.zt8DataBytes, 0x5000u);

    // A header naming another chip: nothing changes, the chip neither.
    image.data()[0] = 0x77;
    const LoadFileOutcome other = load("ZT8A02", dir / "app.zt8");
    EXPECT_FALSE(other.loaded);
    EXPECT_FALSE(other.rollingCodeChecked);
    EXPECT_EQ(image.data()[0], 0x77);
    EXPECT_TRUE(image.ready) << "the earlier load is still there";
    EXPECT_EQ(image.chipName, "ZT8A01") << "and still for the chip it was read for";
    EXPECT_TRUE(messages.entries.empty());
}

TEST_F(LoadFileTest, ACancelledDialogEndsReadinessOnlyForTheZT8Family) {
    image.ready = true;
    const LoadFileOutcome hex = load("ZT32A05", {});
    EXPECT_FALSE(hex.loaded);
    EXPECT_FALSE(hex.rollingCodeChecked);
    EXPECT_TRUE(image.ready) << "HEX/BIN: nothing changes";

    const LoadFileOutcome zt8 = load("ZT8A01", {});
    EXPECT_FALSE(zt8.loaded);
    EXPECT_TRUE(zt8.rollingCodeChecked);
    EXPECT_FALSE(zt8.rollingCodeAvailable);
    EXPECT_EQ(zt8.inputs, FamilyInputs::Password);
    EXPECT_FALSE(image.ready) << "the rolling-code controls go off with it";
}

TEST_F(LoadFileTest, AnUnreadableZT8FileSaysWhyAndEndsReadiness) {
    image.ready = true;
    const LoadFileOutcome outcome = load("ZT8A01", dir / "missing.zt8");
    EXPECT_FALSE(outcome.loaded);
    EXPECT_FALSE(image.ready);
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_EQ(messages.entries[0].text, "No such file or directory");
}

}  // namespace
}  // namespace isp::session
