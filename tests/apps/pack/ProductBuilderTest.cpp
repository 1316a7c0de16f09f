#include "apps/pack/ProductBuilder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "core/base/MessageSink.h"
#include "core/image/Checksum.h"
#include "core/image/FirmwareImage.h"
#include "core/product/DeviceVersionStore.h"
#include "core/product/EmbeddedPackage.h"
#include "core/files/TextEncoding.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/TempDir.h"

namespace isp::config {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::hex4;
using test::makeHex;
using test::makeZT8;
using test::pattern;
using test::readText;
using test::TempDir;
using test::writeFile;

// Title and checksum name come back in the round trip as the window title and the label "Sum :
// 0x...". Count=0 means there are no special entries whose firmware would have to exist.
const std::string kUiSettings =
    "[UISettings]\r\nISPTitle=Packed\r\n[ChecksumInfo]\r\nName=Sum\r\n[SpecialPID]\r\nCount=0\r\n";

// 64 KiB whose checksum is not 0 (a uniform pattern would sum to 0).
std::vector<std::uint8_t> firmwareBytes() {
    // 0x10000 bytes fill the 64 KiB flash exactly, up to address 0xFFFF, so a successful build
    // also tests the largest image that fits. The refusals below go past this limit.
    auto bytes = pattern(0x10000, 3);
    std::fill(bytes.begin(), bytes.begin() + 16, 0xAB);
    return bytes;
}

// Holds a product that builds as it stands, so a test changes only what it is about. GoogleTest
// makes a new fixture for each test, so files written into dir do not carry over from one test to
// the next.
class ProductBuilderTest : public ::testing::Test {
protected:
    ProductBuilderTest() {
        writeFile(dir / "fw.hex", makeHex(firmwareBytes()));
        // Stored as UTF-16LE here, while the refusal cases write the same settings as plain bytes;
        // both forms have to be readable.
        writeFile(dir / "Settings" / "UISettings.ini", encodeText(kUiSettings, TextEncoding::Utf16Le, true));
        writeFile(dir / "Settings" / "Image" / "start.bmp", "BM...");
        // The literal is split after \x7F because a hex escape takes every hex digit that follows,
        // and the E of ELF is one.
        writeFile(dir / "program", "\x7F" "ELF pretend program");
        product.firmware = dir / "fw.hex";
        product.chip = "ZT32A05";
        // The IDs are deliberately written in two ways, with 0x and lower case here and bare
        // digits for the PID. Both are hexadecimal and are stored as four upper-case digits: 5EA1
        // and 5423.
        product.vid = "0x5ea1";
        product.pid = "5423";
        product.settingsFolder = dir / "Settings";
        // A fixed time makes the build time item predictable: 1700000000 seconds after the epoch
        // is 2023-11-14 22:13:20 UTC.
        product.buildTime = 1700000000;
    }
    TempDir dir;
    ProductDescription product;
};

TEST_F(ProductBuilderTest, BuildsItemsThatTheUpdaterReadsBack) {
    std::vector<std::string> notes;
    const auto built = ProductBuilder::buildItems(product, notes);
    ASSERT_TRUE(built) << built.error().message;
    const auto firmware = firmwareBytes();
    const std::string checksum = hex4(WordChecksum(firmware.data(), firmware.size()));
    EXPECT_EQ(built->checksumText, checksum);

    ASSERT_TRUE(ProductBuilder::writeProgram(dir / "program", built->items, dir / "updater"));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "updater").c_str(), &st), 0);
    // The output must be executable. The mask removes the file type bits that st_mode holds next
    // to the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // rfind with position 0 matches only at the start, so this requires the original program bytes
    // to come first, unchanged.
    EXPECT_EQ(readText(dir / "updater").rfind("\x7F" "ELF pretend program", 0), 0u);

    const Result<EmbeddedItems> read = EmbeddedItems::readFile(dir / "updater");
    ASSERT_TRUE(read) << read.error().message;
    const EmbeddedItems& items = *read;
    EXPECT_EQ(items.ReadEmbeddedText(kItemVid), "5EA1");
    EXPECT_EQ(items.ReadEmbeddedText(kItemPid), "5423");
    EXPECT_EQ(built->vid, 0x5EA1);  // the IDs the --udev-rule file is written for
    EXPECT_EQ(built->pid, 0x5423);
    // The fixture sets no password, so this is the default of ProductDescription.
    EXPECT_EQ(items.ReadEmbeddedText(kItemPassword), "40719253");
    EXPECT_EQ(items.ReadEmbeddedText(kItemFirmwareName), "fw.hex");
    EXPECT_EQ(items.ReadEmbeddedText(kItemBuildTime), "Build time: 2023-11-14 22:13:20 UTC");

    // What the updater makes of it at start-up.
    TempDir tmp;
    FirmwareImage image;
    RecordingMessageSink messages;
    DeviceVersionStore store(tmp / "dv.ini");
    EmbeddedPackage package(image, messages, store, tmp.path());
    // Loads into the image passed to the constructor, which is why the checks below look at image
    // itself.
    ASSERT_TRUE(package.ReadEmbeddedPackage(items));
    EXPECT_EQ(std::vector<std::uint8_t>(image.data(), image.data() + 0x10000), firmware);
    EXPECT_EQ(image.chipName, "ZT32A05");
    EXPECT_TRUE(package.settingsRead());
    // The streamed part is evaluated only when the check fails, so notes[0] is not read from an
    // empty list.
    EXPECT_TRUE(messages.notes.empty()) << messages.notes[0];
    EXPECT_EQ(package.ui().ispTitle, "Packed");
    EXPECT_EQ(package.ui().skin.start.filename(), "start.bmp");
    EXPECT_EQ(package.selection().labels().checksum, "Sum : 0x" + checksum);
    // Guards the label check above: with a sum of 0, a checksum that was never computed could look
    // right.
    EXPECT_NE(checksum, "0000");

    // Packing the packed program again replaces its items instead of stacking them.
    product.pid = "0x77";
    const auto again = ProductBuilder::buildItems(product, notes);
    ASSERT_TRUE(again) << again.error().message;
    // Input and output are the same path here, so the old content must be read before it is
    // overwritten.
    ASSERT_TRUE(ProductBuilder::writeProgram(dir / "updater", again->items, dir / "updater"));
    // The sizes can be equal only because the new PID is padded to the same length, 0x77 to 0077.
    // Items stacked on the old ones would make the file grow.
    EXPECT_EQ(fs::file_size(dir / "updater"), st.st_size);
    const Result<EmbeddedItems> reread = EmbeddedItems::readFile(dir / "updater");
    ASSERT_TRUE(reread) << reread.error().message;
    EXPECT_EQ(reread->ReadEmbeddedText(kItemPid), "0077");
}

TEST_F(ProductBuilderTest, EightBitProductsCarryTheZT8DataPart) {
    auto data = pattern(0x5000, 9);  // ZT8A01: image size 0x5100 = header + 0x5000
    std::fill(data.begin() + 0x4018, data.begin() + 0x401C, 0x00);  // an empty stamp: every device takes it
    writeFile(dir / "fw.zt8", makeZT8("ZT8A01", data));
    product.firmware = dir / "fw.zt8";
    product.chip = "ZT8A01";
    std::vector<std::string> notes;
    const auto built = ProductBuilder::buildItems(product, notes);
    ASSERT_TRUE(built) << built.error().message;
    EXPECT_EQ(built->items.front().data, data);
    EXPECT_EQ(built->checksumText, hex4(ByteChecksum(data.data(), data.size())));
}

// ZT8A29's item runs on past its flash to the version stamp, but the label
// shows the checksum the updater computes for the same file loaded by hand:
// over the chip's image size.
TEST_F(ProductBuilderTest, TheByteAddressedChipsChecksumIsOverItsImageSize) {
    Bytes file(0x680C, 0xFF);
    const Bytes program = pattern(0x3400, 5);
    std::copy(program.begin(), program.end(), file.begin());
    std::fill(file.begin() + 0x3FE0, file.begin() + 0x4000, 0x5A);  // code option
    const Bytes stamp = {0x00, 0x0C, 0x00, 0x00};
    std::copy(stamp.begin(), stamp.end(), file.begin() + 0x6808);
    writeFile(dir / "fw.bin", file);
    product.firmware = dir / "fw.bin";
    product.chip = "ZT8A29";
    std::vector<std::string> notes;
    const auto built = ProductBuilder::buildItems(product, notes);
    ASSERT_TRUE(built) << built.error().message;
    EXPECT_EQ(built->items.front().data, file) << "the item carries the stamp";
    EXPECT_EQ(built->checksumText, hex4(ByteChecksum(file.data(), 0x4000)));
}

// Everything that would make an updater that cannot work is refused.
TEST_F(ProductBuilderTest, RefusesWhatCannotWork) {
    struct Case {
        const char* name;
        std::function<void(ProductDescription&)> change;
        const char* expected;  // part of the message
    };
    const std::vector<Case> cases = {
        {"unknown chip", [](auto& p) { p.chip = "ZT32A5"; }, "Unknown chip model 'ZT32A5'"},
        {"chip name case", [](auto& p) { p.chip = "zt32a05"; }, "Unknown chip model"},
        {"HEX past the chip",
         [&](auto& p) {
             writeFile(dir / "big.hex", makeHex(pattern(16, 1), 0x10000));
             p.firmware = dir / "big.hex";
         },
         "has data up to address 0x1000F, past the 64 KiB flash of ZT32A05"},
        {"BIN past the chip",
         [&](auto& p) {
             writeFile(dir / "big.bin", std::string(0x10001, 'x'));
             p.firmware = dir / "big.bin";
         },
         "has data up to address 0x10000, past the 64 KiB flash of ZT32A05"},
        {"ELF named .bin",
         [&](auto& p) {
             writeFile(dir / "app.bin", std::string("\x7F" "ELF\x01\x01\x01", 7) + std::string(64, '\0'));
             p.firmware = dir / "app.bin";
         },
         "is an ELF file, not a firmware image; convert it to Intel HEX first: objcopy -O ihex "},
        {"S-record named .hex",
         [&](auto& p) {
             writeFile(dir / "app.hex", "S1130000285F245F2212226A000424290008237C2A\n");
             p.firmware = dir / "app.hex";
         },
         " -o out.hex -intel"},
        {"HEX text named .bin",
         [&](auto& p) {
             writeFile(dir / "text.bin", makeHex(pattern(16, 1)));
             p.firmware = dir / "text.bin";
         },
         "holds Intel HEX text"},
        {"broken HEX",
         [&](auto& p) {
             writeFile(dir / "bad.hex", ":0400000001020304F0\n");
             p.firmware = dir / "bad.hex";
         },
         "checksum"},
        // On the 8-bit family a BIN file is the whole program memory, code
        // option last: without its end, the updater would program zeros there.
        {"BIN for an 8-bit chip cut short",
         [&](auto& p) {
             writeFile(dir / "short.bin", std::string(4000, 'x'));
             p.firmware = dir / "short.bin";
             p.chip = "ZT8A07";
         },
         "is cut short: a BIN file for ZT8A07 has 10240 bytes (its whole program memory), this one has 4000"},
        // Every device of the chip would stop at its version check.
        {"firmware without the stamp its chip's devices take",
         [&](auto& p) {
             writeFile(dir / "nostamp.bin", std::string(0x4000, '\xFF'));
             p.firmware = dir / "nostamp.bin";
             p.chip = "ZT8A29";
         },
         "has no version stamp a ZT8A29 device takes: image bytes 0x6808 to 0x680B hold FF FF FF FF, where its boot "
         "loader reports 00 0C first"},
        {"ZT8 for a 32-bit chip",
         [&](auto& p) {
             writeFile(dir / "x.zt8", makeZT8("ZT32A05", pattern(16, 1)));
             p.firmware = dir / "x.zt8";
         },
         "8-bit family"},
        {"ZT8 for another chip",
         [&](auto& p) {
             writeFile(dir / "y.zt8", makeZT8("ZT8A07", pattern(16, 1)));
             p.firmware = dir / "y.zt8";
             p.chip = "ZT8A01";
         },
         "does not name chip ZT8A01"},
        {"unknown file kind",
         [&](auto& p) {
             writeFile(dir / "fw.s19", "S0");
             p.firmware = dir / "fw.s19";
         },
         ".hex, .bin or .zt8"},
        {"missing firmware", [&](auto& p) { p.firmware = dir / "none.hex"; }, "does not exist"},
        {"VID too long", [](auto& p) { p.vid = "12345"; }, "VID '12345'"},
        {"PID not hex", [](auto& p) { p.pid = "XYZ"; }, "PID 'XYZ'"},
        {"short password", [](auto& p) { p.password = "1234567"; }, "Password"},
        {"letter in password", [](auto& p) { p.password = "1234567a"; }, "Password"},
        {"security 4", [](auto& p) { p.codeSecurity = 4; }, "CodeSecurity 4"},
        {"special PID with unknown chip",
         [&](auto& p) {
             writeFile(p.settingsFolder / "UISettings.ini",
                       "[SpecialPID]\nCount=1\n[SpecialPID0]\nVID=0x1\nPID=0x2\nChipName=ZT99\nFWType=none\n");
         },
         "SpecialPID0: unknown chip model 'ZT99'"},
        {"special PID with missing file",
         [&](auto& p) {
             writeFile(p.settingsFolder / "UISettings.ini",
                       "[SpecialPID]\nCount=1\n[SpecialPID0]\nChipName=ZT32A05\nFWName=a.hex\nFWType=HEX\n");
         },
         "SpecialPID0: firmware 'FWFiles/a.hex' is missing"},
        {"special PID with broken file",
         [&](auto& p) {
             writeFile(p.settingsFolder / "FWFiles" / "a.hex", ":0400000001020304F0\n");
             writeFile(p.settingsFolder / "UISettings.ini",
                       "[SpecialPID]\nCount=1\n[SpecialPID0]\nChipName=ZT32A05\nFWName=A.HEX\nFWType=hex\n");
         },
         "does not load: The checksum in hex file is error!! Line number(1)"},
        {"special PID with a ZT8 file cut short",
         [&](auto& p) {
             writeFile(p.settingsFolder / "FWFiles" / "a.zt8", makeZT8("ZT8A01", pattern(0x5000, 3)).substr(0, 9000));
             writeFile(p.settingsFolder / "UISettings.ini",
                       "[SpecialPID]\nCount=1\n[SpecialPID0]\nChipName=ZT8A01\nFWName=a.zt8\nFWType=ZT8\n");
         },
         "SpecialPID0: firmware 'FWFiles/a.zt8' does not load: The ZT8 file is cut short: a file for ZT8A01 has 20736 "
         "bytes, this one has 9000"},
        {"special PID dropped for its security",
         [&](auto& p) {
             writeFile(p.settingsFolder / "UISettings.ini",
                       "[SpecialPID]\nCount=1\n[SpecialPID0]\nChipName=ZT32A05\nCodeSecurity=3\n");
         },
         "CodeSecurity 3 is outside 0..2"},
        {"version entry with missing file",
         [&](auto& p) {
             writeFile(p.settingsFolder / "UISettings.ini",
                       "[ProgramByDeviceVersionInfo]\nCount=1\n[DeviceVersion0]\nVersion=1\nFWName=v.zt8\nFWType=ZT8\n");
         },
         "DeviceVersion0: firmware 'FWFiles/v.zt8' is missing"},
        {"no settings folder", [&](auto& p) { p.settingsFolder = dir / "nowhere"; }, "does not exist"},
    };
    for (const Case& c : cases) {
        ProductDescription p = product;
        writeFile(dir / "Settings" / "UISettings.ini", kUiSettings);
        c.change(p);
        std::vector<std::string> notes;
        const auto built = ProductBuilder::buildItems(p, notes);
        ASSERT_FALSE(built) << c.name;
        EXPECT_NE(built.error().message.find(c.expected), std::string::npos) << c.name << ": " << built.error().message;
    }
    std::vector<std::string> notes;
    const auto built = ProductBuilder::buildItems(product, notes);
    ASSERT_TRUE(built);
    const Status notProgram = ProductBuilder::writeProgram(dir / "fw.hex", built->items, dir / "out");
    EXPECT_FALSE(notProgram);
    EXPECT_NE(notProgram.error().message.find("not a program file"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST_F(ProductBuilderTest, NotesPointAtLikelyMistakes) {
    // Without 0x, an ID in the settings is read as decimal and stops at the E, giving 5, unlike
    // the product's own IDs, which are always hexadecimal. x.bin does not exist, but type BIN
    // loads nothing, so the build still succeeds.
    writeFile(dir / "Settings" / "UISettings.ini",
              "[SpecialPID]\nCount=1\n[SpecialPID0]\nVID=5EA1\nPID=0x0001\nChipName=ZT32A05\nFWName=x.bin\nFWType=BIN\n");
    std::vector<std::string> notes;
    const auto built = ProductBuilder::buildItems(product, notes);
    ASSERT_TRUE(built) << built.error().message;
    std::string all;
    // Joined into one text so that neither the order nor the number of notes matters.
    for (const auto& n : notes) all += n + "\n";
    EXPECT_NE(all.find("VID '5EA1' is read as the decimal number 5"), std::string::npos) << all;
    EXPECT_NE(all.find("FWType 'BIN' loads nothing"), std::string::npos) << all;
}

TEST(ProductDescription, ReadsTheProductFile) {
    TempDir dir;
    writeFile(dir / "product.INI", "[Product]\nFirmware=fw/a.hex\nChip=ZT32A05\nPID=0x1234\nCodeSecurity=2\n"
                                   "Settings=Settings\n");
    ProductDescription p;
    ASSERT_TRUE(ProductDescription::readFolder(dir.path(), p));
    // Paths in the file are relative to the folder that holds it.
    EXPECT_EQ(p.firmware, dir / "fw" / "a.hex");
    EXPECT_EQ(p.chip, "ZT32A05");
    // The file names no VID, so the default stays. The PID keeps its spelling as text; buildItems
    // brings it into the four-digit form.
    EXPECT_EQ(p.vid, "5EA1");
    EXPECT_EQ(p.pid, "0x1234");
    EXPECT_EQ(p.password, "40719253");
    EXPECT_EQ(p.codeSecurity, 2);
    EXPECT_EQ(p.settingsFolder, dir / "Settings");
    writeFile(dir / "product.INI", "[Product]\nFirmware=a.hex\nChip=ZT32A05\nCodeSecurity=high\n");
    // A value that is not a number is an error and must not pass as 0.
    EXPECT_FALSE(ProductDescription::readFolder(dir.path(), p));
    writeFile(dir / "product.INI", "[Product]\nChip=ZT32A05\n");
    // Firmware is required, and the path p got from the first read must not stand in for the
    // missing key.
    EXPECT_FALSE(ProductDescription::readFolder(dir.path(), p));
    TempDir empty;
    EXPECT_FALSE(ProductDescription::readFolder(empty.path(), p));
}

}  // namespace
}  // namespace isp::config
