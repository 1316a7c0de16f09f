#include "core/product/EmbeddedPackage.h"

#include <gtest/gtest.h>

#include "core/base/MessageSink.h"
#include "core/image/FirmwareImage.h"
#include "core/product/DeviceVersionStore.h"
#include "core/product/EmbeddedItems.h"
#include "core/files/TextEncoding.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipMakers.h"

namespace isp::config {
namespace {

namespace fs = std::filesystem;
using test::readText;
using test::TempDir;

// GoogleTest creates a new fixture object for every test, so the image, messages and folders start
// fresh in each test, but they are shared by the loop passes within one.
class EmbeddedPackageTest : public ::testing::Test {
protected:
    // Members are initialized in the order of their declaration, so state must stay declared
    // before store: its path is used here.
    EmbeddedPackageTest() : store(state / "DeviceVersion.ini") {}

    // The archive is built in scratch, apart from tmp, so that tmp receives only what the package
    // under test unpacks.
    std::vector<std::uint8_t> zipOf(const test::ZipEntries& entries) {
        return test::zipBytesWithMinizip(scratch / "p.zip", entries);
    }

    TempDir tmp;
    TempDir scratch;
    TempDir state;
    FirmwareImage image;
    RecordingMessageSink messages;
    DeviceVersionStore store;
};

TEST_F(EmbeddedPackageTest, FirmwareSizeLimitPerImageKind) {
    struct Case {
        const char* chip;
        std::size_t size;
        bool embedded;
    };
    // ZT8A01's program memory is 0x5000 bytes: a shorter item would leave
    // the rest, code option included, to whatever the buffer held.
    for (const Case& c : {Case{"ZT8A01", 0x8400, true}, Case{"ZT8A01", 0x8401, false},
                          Case{"ZT8A01", 0x5000, true}, Case{"ZT8A01", 0x4FFF, false}, Case{"ZT8A01", 0, false},
                          Case{"ZT32A05", 0x100000, true}, Case{"ZT32A05", 0x100001, false},
                          Case{"ZT8A29", 0x100000, true}, Case{"ZT8A29", 0x100001, false}}) {
        std::fill(image.data(), image.data() + FirmwareImage::kSize, 0x77);
        image.ready = false;
        const EmbeddedItems items({{kItemFirmware, std::vector<std::uint8_t>(c.size, 0x11)},
                                   {kItemChipName, EmbeddedItems::textItem(c.chip)},
                                   {kItemSettingsPackage, zipOf({{"Settings/UISettings.ini", "[UISettings]\n"}})}});
        EmbeddedPackage package(image, messages, store, tmp.path());
        const Status read = package.ReadEmbeddedPackage(items);
        EXPECT_EQ(read.has_value(), c.embedded) << c.chip << " " << c.size;
        EXPECT_EQ(image.ready, c.embedded);
        EXPECT_EQ(image.chipName, c.chip);
        if (c.embedded) {
            EXPECT_EQ(image.data()[c.size - 1], 0x11);
            if (c.size < FirmwareImage::kSize) {
                EXPECT_EQ(image.data()[c.size], 0x77) << "no fill after the item";
            }
            EXPECT_TRUE(package.settingsRead());
        } else {
            EXPECT_EQ(image.data()[0], 0x77) << "a refused image is not copied";
            EXPECT_FALSE(read.error().message.empty());
            EXPECT_FALSE(package.settingsRead()) << "nothing else is read";
            EXPECT_TRUE(package.package().privateFolder().empty());
        }
    }
}

TEST_F(EmbeddedPackageTest, DefaultsAndSmallItems) {
    const EmbeddedItems items({{kItemChipName, EmbeddedItems::textItem("ZT32A05")},
                               {kItemCodeSecurity, {0x02}},
                               {kItemPid, {}},
                               {kItemVid, EmbeddedItems::textItem("1234")},
                               {kItemFirmwareName, EmbeddedItems::textItem("ZT32A11_32.hex")},
                               {kItemChecksumText, EmbeddedItems::textItem("B5E6")}});
    EmbeddedPackage package(image, messages, store, tmp.path());
    EXPECT_TRUE(package.ReadEmbeddedPackage(items)) << "no firmware item: still embedded mode";
    EXPECT_FALSE(package.hasFirmware());
    EXPECT_EQ(image.codeSecurity, 2);
    // There is no password item here, so the built-in one applies.
    EXPECT_EQ(package.password(), "40719253");
    EXPECT_EQ(package.vidText(), "1234");
    // The PID item exists but is empty, and that counts as not given: the default is used, while
    // the VID above comes from its item.
    EXPECT_EQ(package.pidText(), "9413");
    EXPECT_FALSE(package.settingsRead());
    EXPECT_EQ(package.ui().startButtonString, "Start") << "no settings file: the built-in values";
    // Without special-PID entries the labels show the embedded texts.
    EXPECT_EQ(package.selection().labels().firmwareName, "FWName : ZT32A11_32.hex");
    // The item holds only the digits B5E6; the label adds the 0x.
    EXPECT_EQ(package.selection().labels().checksum, "CheckSum : 0xB5E6");
}

TEST_F(EmbeddedPackageTest, SettingsPackageIsReadAndRemovedWithThePackage) {
    // DefaultFWInfo=1 marks SpecialPID0 as the entry to load at start-up, which is what replaces
    // the embedded firmware below. The sections are numbered from zero, so Count=1 covers just the
    // one ending in 0.
    const std::string ini = encodeText(
        "[UISettings]\r\nISPTitle=Orvel ISP Tool\r\nProgramOneTime=2\r\n"
        "[FWNameInfo]\r\nName=Firmware\r\n"
        "[SpecialPID]\r\nCount=1\r\n"
        "[SpecialPID0]\r\nVID=0x5EA1\r\nPID=0x0101\r\nChipName=ZT32A04\r\nFWName=alt.hex\r\nFWType=HEX\r\n"
        "DefaultFWInfo=1\r\n"
        "[ProgramByDeviceVersionInfo]\r\nCount=1\r\n[DeviceVersion0]\r\nVersion=1\r\nFWName=alt.hex\r\nFWType=HEX\r\n",
        TextEncoding::Utf16Le, true);
    const auto alt = test::pattern(48, 3);
    // The archive names use backslashes and the upper-case ALT.HEX, while the settings ask for
    // alt.hex, so the lookup must cope with both.
    const EmbeddedItems items(
        {{kItemFirmware, std::vector<std::uint8_t>(0x10000, 0x42)},
         {kItemChipName, EmbeddedItems::textItem("ZT32A05")},
         {kItemFirmwareName, EmbeddedItems::textItem("embedded.hex")},
         {kItemSettingsPackage,
          zipOf({{"Settings\\UISettings.ini", ini}, {"Settings\\FWFiles\\ALT.HEX", test::makeHex(alt)}})}});
    // Declared outside the block so that the path is still known after the package has been
    // destroyed.
    fs::path privateFolder;
    {
        EmbeddedPackage package(image, messages, store, tmp.path());
        ASSERT_TRUE(package.ReadEmbeddedPackage(items));
        EXPECT_TRUE(package.settingsRead());
        EXPECT_TRUE(messages.notes.empty());
        EXPECT_EQ(package.ui().ispTitle, "Orvel ISP Tool");
        // The file says 2, so a value other than 1 also switches the option on.
        EXPECT_TRUE(package.ui().programOneTime);
        EXPECT_EQ(package.ui().startButtonString, "") << "read from a file: missing means empty";
        ASSERT_EQ(package.selection().specialPidList().size(), 1u);
        ASSERT_EQ(package.selection().versionList().size(), 1u);
        // The default entry replaced the embedded firmware at start-up and set its labels.
        EXPECT_EQ(image.chipName, "ZT32A04");
        // The first 48 bytes must come from alt.hex; with the embedded item still in place they
        // would all be 0x42.
        EXPECT_EQ(std::vector<std::uint8_t>(image.data(), image.data() + 48), alt);
        // The word before the colon comes from Name in FWNameInfo; without settings it is FWName,
        // as the test above shows.
        EXPECT_EQ(package.selection().labels().firmwareName, "Firmware : alt.hex");
        EXPECT_TRUE(messages.entries.empty());
        privateFolder = package.package().privateFolder();
        // Without this check the one after the block would prove nothing, as a folder that was
        // never created does not exist either.
        EXPECT_TRUE(fs::exists(privateFolder));
    }
    EXPECT_FALSE(fs::exists(privateFolder));
}

TEST_F(EmbeddedPackageTest, AnArchiveThatFailsIsNotReadAtAll) {
    const std::string ini = "[UISettings]\nISPTitle=Should not be read\n";
    // Within "Settings/../../escape.txt" the first '..' leads back to the unpacking folder and the
    // second to its parent, so the file would land outside. The settings file comes first and is
    // valid by itself, yet it must not be used either.
    const EmbeddedItems items(
        {{kItemChipName, EmbeddedItems::textItem("ZT32A05")},
         {kItemSettingsPackage, zipOf({{"Settings/UISettings.ini", ini}, {"Settings/../../escape.txt", "x"}})}});
    EmbeddedPackage package(image, messages, store, tmp.path());
    // Reading still succeeds: a refused archive costs only the settings and leaves one note,
    // unlike firmware that is too large.
    EXPECT_TRUE(package.ReadEmbeddedPackage(items));
    EXPECT_FALSE(package.settingsRead());
    ASSERT_EQ(messages.notes.size(), 1u);
    EXPECT_NE(messages.notes[0].find("'..'"), std::string::npos) << messages.notes[0];
    // This is the built-in title, so nothing of the valid settings file got through.
    EXPECT_EQ(package.ui().ispTitle, "isptool");
    EXPECT_FALSE(fs::exists(tmp / "escape.txt"));
}

}  // namespace
}  // namespace isp::config
