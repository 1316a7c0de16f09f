#include "core/product/FirmwareSelection.h"

#include <gtest/gtest.h>

#include "core/chips/ChipTable.h"
#include "core/base/MessageSink.h"
#include "core/image/Checksum.h"
#include "core/image/FirmwareImage.h"
#include "core/product/DeviceVersionStore.h"
#include "core/files/IniFile.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/SettingsText.h"
#include "tests/support/TempDir.h"

namespace isp::config {
namespace {

using test::hex4;
using test::makeHex;
using test::makeZT8;
using test::pattern;
using test::readText;
using test::TempDir;
using test::writeFile;

// Selections made within one test share the image, the messages and the version store, so a second
// selection starts with whatever the first one left there. Tests that loop clear or refill these
// members themselves.
class FirmwareSelectionTest : public ::testing::Test {
protected:
    // The store's path is built from dir, which works because dir is declared before store and
    // members are constructed in declaration order. Moving store above dir would use a folder that
    // does not exist yet. The state folder is not created here, and two tests depend on the store
    // file being absent at the start.
    FirmwareSelectionTest() : store(dir / "state" / "DeviceVersion.ini") {
        ui.ispTitle = "Orvel ISP Tool";
        settings = dir / "Settings";
    }

    FirmwareSelection make() { return FirmwareSelection(image, messages, ui, store); }

    // The settings file as the shipped one is written: UTF-16LE with CR LF.
    IniFile ini(const std::string& text) {
        // The same file is overwritten at each call, so a test can go through several settings
        // texts in turn. The text takes a trip through the disk on purpose: encoding and line ends
        // are then part of what is tested.
        writeFile(settings / "UISettings.ini", test::shippedSettingsText(text));
        return IniFile::load(settings / "UISettings.ini").value();
    }

    // Names given as FWName in the settings are looked up in this FWFiles folder.
    void fwFile(const std::string& name, const std::string& bytes) { writeFile(settings / "FWFiles" / name, bytes); }

    // Joins text and caption, so that one comparison covers the wording, the caption, the order
    // and the number of messages.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& e : messages.entries) out.push_back(e.text + " | " + e.caption);
        return out;
    }

    TempDir dir;
    std::filesystem::path settings;
    FirmwareImage image;
    RecordingMessageSink messages;
    UiSettings ui;
    DeviceVersionStore store;
};

TEST_F(FirmwareSelectionTest, CodeSecurityOutsideZeroToTwoDropsTheEntry) {
    // Entries 0 and 1 carry 3 and -1 and are dropped with a message each. Entry 2 sits on the
    // upper limit, and entry 3 has no CodeSecurity key, which reads as 0 and is in range.
    const IniFile file = ini(
        "[SpecialPID]\nCount=4\n"
        "[SpecialPID0]\nVID=0x5EA1\nPID=0x0001\nChipName=ZT32A05\nCodeSecurity=3\n"
        "[SpecialPID1]\nVID=0x5EA1\nPID=0x0002\nChipName=ZT32A05\nCodeSecurity=-1\n"
        "[SpecialPID2]\nVID=0x5EA1\nPID=0x0003\nChipName=ZT32A05\nCodeSecurity=2\n"
        "[SpecialPID3]\nVID=0x5EA1\nPID=0x0004\nChipName=ZT32A05\n");
    FirmwareSelection selection = make();
    selection.ReadSpecialPidList(settings, file);
    ASSERT_EQ(selection.specialPidList().size(), 2u);
    // Kept entries close up: index 0 of the list is section SpecialPID2, so a list index is not a
    // section number.
    EXPECT_EQ(selection.specialPidList()[0].pidText, "0x0003");
    EXPECT_EQ(selection.specialPidList()[1].codeSecurity, 0);
    EXPECT_EQ(texts(), (std::vector<std::string>{
                           "The code security setting of special VID 0x5EA1, PID 0x0001 is wrong. | Orvel ISP Tool",
                           "The code security setting of special VID 0x5EA1, PID 0x0002 is wrong. | Orvel ISP Tool"}));
}

TEST_F(FirmwareSelectionTest, CountZeroOrMissingGivesNoEntries) {
    // The first text has a SpecialPID0 section that must be ignored because Count is 0; the second
    // has no Count at all. Both lists are read from both texts.
    for (const char* text : {"[SpecialPID]\nCount=0\n[SpecialPID0]\nVID=0x1\n", "[UISettings]\nISPTitle=x\n"}) {
        FirmwareSelection selection = make();
        const IniFile file = ini(text);
        selection.ReadSpecialPidList(settings, file);
        selection.ReadVersionFirmwareList(settings, file);
        EXPECT_TRUE(selection.specialPidList().empty());
        EXPECT_TRUE(selection.versionList().empty());
    }
}

TEST_F(FirmwareSelectionTest, EveryDefaultEntryLoadsAtStartAndTheLastOneStays) {
    // The two files differ in their pattern seed, 1 and 2, so the bytes left in the image tell
    // which load came last.
    fwFile("first.hex", makeHex(pattern(64, 1)));
    fwFile("SECOND.HEX", makeHex(pattern(64, 2)));
    ui.fwNameLabel.name = "FWName";
    ui.checksumLabel.name = "CheckSum";
    const IniFile file = ini(
        "[SpecialPID]\nCount=2\n"
        "[SpecialPID0]\nVID=0x5EA1\nPID=0x0001\nChipName=ZT32A05\nFWName=first.hex\nFWType=hex\nDefaultFWInfo=1\n"
        "CodeSecurity=1\n"
        // The file is named in another letter case than it has: found anyway,
        // and the label shows the name as written.
        "[SpecialPID1]\nVID=0x5EA1\nPID=0x0002\nChipName=ZT32A04\nFWName=second.hex\nFWType=Hex\nDefaultFWInfo=1\n"
        "CodeSecurity=2\n");
    FirmwareSelection selection = make();
    // Reading the list is enough to load here: DefaultFWInfo=1 makes the reader load the entry at
    // once, in list order. The second load replaces the chip, the code security, the bytes and the
    // labels of the first.
    selection.ReadSpecialPidList(settings, file);
    // The streamed texts()[0] is evaluated only when the check fails, so indexing does no harm
    // while the list is empty.
    EXPECT_TRUE(messages.entries.empty()) << texts()[0];
    EXPECT_EQ(image.chipName, "ZT32A04");
    EXPECT_EQ(image.chipId, 13);
    EXPECT_EQ(image.codeSecurity, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(image.data(), image.data() + 64), pattern(64, 2));
    // The label shows the checksum as four hex digits, computed over the image for chip id 13, the
    // id that ZT32A04 has just set.
    EXPECT_EQ(selection.labels().checksum, "CheckSum : 0x" + hex4(image.ImageChecksum(13)));
    EXPECT_EQ(selection.labels().firmwareName, "FWName : second.hex");
}

TEST_F(FirmwareSelectionTest, FirmwareTypeIsReadWithoutRegardToCase) {
    fwFile("fw.hex", makeHex(pattern(32, 5)));
    fwFile("fw.zt8", makeZT8("ZT8A01", pattern(0x5000, 9)));
    struct Case {
        const char* type;
        const char* file;
        const char* chip;
        bool loads;
    };
    for (const Case& c : {Case{"HEX", "fw.hex", "ZT32A05", true}, Case{"hex", "fw.hex", "ZT32A05", true},
                          Case{"hEx", "fw.hex", "ZT32A05", true}, Case{"ZT8", "fw.zt8", "ZT8A01", true},
                          Case{"zt8", "fw.zt8", "ZT8A01", true}, Case{"Zt8", "fw.zt8", "ZT8A01", true},
                          Case{"BIN", "fw.hex", "ZT32A05", false}, Case{"", "fw.hex", "ZT32A05", false}}) {
        std::fill(image.data(), image.data() + 64, 0xEE);
        FirmwareSelection selection = make();
        SpecialPidEntry entry{"0x5EA1", "0x1", c.chip, settings / "FWFiles" / c.file, c.type, 0, 0, c.file, {}};
        EXPECT_TRUE(selection.LoadSpecialPidFirmware(entry)) << c.type;
        const std::uint8_t first = image.data()[0];
        if (!c.loads) {
            EXPECT_EQ(first, 0xEE) << c.type << ": another type reads nothing";
        } else {
            EXPECT_EQ(first, std::string(c.file) == "fw.hex" ? pattern(32, 5)[0] : pattern(40, 9)[0]) << c.type;
        }
    }
    EXPECT_TRUE(messages.entries.empty());
}

TEST_F(FirmwareSelectionTest, FailedLoadsSayWhyWithTheirOwnTexts) {
    // The record's bytes 04 00 00 00 01 02 03 04 add up to 0x0E, so the checksum that would bring
    // the sum to zero is F2, not F0.
    fwFile("bad.hex", ":0400000001020304F0\n:00000001FF\n");  // wrong checksum on line 1
    FirmwareSelection selection = make();
    // The ZT8 entry fails because its file is missing, the HEX entry because its file is damaged.
    // The two types report differently, which the expected texts below show.
    SpecialPidEntry zt8{"0x5EA1", "0x0042", "ZT8A01", settings / "FWFiles" / "missing.zt8", "ZT8", 0, 0, "missing.zt8", {}};
    SpecialPidEntry hex{"0x5EA1", "0x0042", "ZT32A05", settings / "FWFiles" / "bad.hex", "HEX", 0, 0, "bad.hex", {}};
    VersionFirmwareEntry version{3, settings / "FWFiles" / "bad.hex", "HEX", {}};
    EXPECT_FALSE(selection.LoadSpecialPidFirmware(zt8));
    EXPECT_FALSE(selection.LoadSpecialPidFirmware(hex));
    EXPECT_FALSE(selection.LoadVersionFirmware(version));
    const std::string path = (settings / "FWFiles" / "bad.hex").string();
    // Three loads give five messages. A HEX failure is told twice, first by the reader with the
    // line number, then by the caller with the VID and PID or, for a version entry, with the path.
    // A ZT8 failure gives a single text under the caption Error in place of the tool's title.
    EXPECT_EQ(texts(), (std::vector<std::string>{
                           "Load ZT8 File Failed!! | Error",
                           "The checksum in hex file is error!! Line number(1) | Orvel ISP Tool",
                           "The format of hex file for special VID 0x5EA1, PID 0x0042 is wrong! | Orvel ISP Tool",
                           "The checksum in hex file is error!! Line number(1) | Orvel ISP Tool",
                           "The format of hex file is wrong!(" + path + ") | Orvel ISP Tool"}));
}

TEST_F(FirmwareSelectionTest, DeviceVersionPicksTheFirstEntryThatLoads) {
    fwFile("v2b.zt8", makeZT8("ZT8A01", pattern(0x5000, 4)));
    fwFile("v0.zt8", makeZT8("ZT8A01", pattern(0x5000, 8)));
    const IniFile file = ini(
        "[ProgramByDeviceVersionInfo]\nCount=4\n"
        "[DeviceVersion0]\nVersion=2\nFWName=v2a.zt8\nFWType=ZT8\n"  // missing file
        "[DeviceVersion1]\nVersion=2\nFWName=v2b.zt8\nFWType=ZT8\n"
        "[DeviceVersion2]\nVersion=0\nFWName=v0.zt8\nFWType=zt8\n"
        "[DeviceVersion3]\nVersion=2\nFWName=never.zt8\nFWType=ZT8\n");
    image.setChip("ZT8A01");

    // A device running its firmware: version 0x02xx -> 2, remembered for later.
    FirmwareSelection selection = make();
    selection.ReadVersionFirmwareList(settings, file);
    ASSERT_EQ(selection.versionList().size(), 4u);
    EXPECT_TRUE(selection.SelectByDeviceVersion(false, 0x0234));
    EXPECT_EQ(selection.deviceVersion(), 2);
    EXPECT_EQ(std::vector<std::uint8_t>(image.data(), image.data() + 32), pattern(32, 4));
    EXPECT_EQ(texts(), std::vector<std::string>{"Load ZT8 File Failed!! | Error"});
    EXPECT_EQ(store.ReadStoredDeviceVersion(), 2);
    EXPECT_TRUE(messages.notes.empty());

    // Later the device is found in its boot loader: the stored version chooses.
    FirmwareSelection later = make();
    later.ReadVersionFirmwareList(settings, file);
    EXPECT_TRUE(later.SelectByDeviceVersion(true, 0xFFFF));
    EXPECT_EQ(later.deviceVersion(), 2);

    // No match: the run must not start.
    EXPECT_FALSE(later.SelectByDeviceVersion(false, 0x0700));
    EXPECT_EQ(store.ReadStoredDeviceVersion(), 7);
}

TEST_F(FirmwareSelectionTest, BootModeWithoutStoredVersionMatchesOnlyVersionZero) {
    fwFile("v0.zt8", makeZT8("ZT8A01", pattern(0x5000, 8)));
    fwFile("v1.zt8", makeZT8("ZT8A01", pattern(0x5000, 1)));
    const IniFile file = ini(
        "[ProgramByDeviceVersionInfo]\nCount=2\n"
        "[DeviceVersion0]\nVersion=1\nFWName=v1.zt8\nFWType=ZT8\n"
        "[DeviceVersion1]\nVersion=0\nFWName=v0.zt8\nFWType=ZT8\n");
    ASSERT_FALSE(std::filesystem::exists(store.path()));
    FirmwareSelection selection = make();
    selection.ReadVersionFirmwareList(settings, file);
    EXPECT_TRUE(selection.SelectByDeviceVersion(true, 0x0100));
    EXPECT_EQ(selection.deviceVersion(), 0);
    EXPECT_EQ(image.data()[0], pattern(32, 8)[0]);
    EXPECT_FALSE(std::filesystem::exists(store.path())) << "boot mode only reads the stored version";
}

// The stored version only serves a later run from the boot loader: a store
// that cannot be written is a note, and this run goes on.
TEST_F(FirmwareSelectionTest, AVersionThatCannotBeStoredIsANote) {
    fwFile("v2.zt8", makeZT8("ZT8A01", pattern(0x5000, 4)));
    const IniFile file = ini("[ProgramByDeviceVersionInfo]\nCount=1\n[DeviceVersion0]\nVersion=2\nFWName=v2.zt8\nFWType=ZT8\n");
    std::filesystem::create_directories(store.path());  // a folder where the file should be
    image.setChip("ZT8A01");
    FirmwareSelection selection = make();
    selection.ReadVersionFirmwareList(settings, file);
    EXPECT_TRUE(selection.SelectByDeviceVersion(false, 0x0201));
    ASSERT_EQ(messages.notes.size(), 1u);
    EXPECT_EQ(messages.notes[0].rfind("cannot remember the device version: ", 0), 0u) << messages.notes[0];
    EXPECT_TRUE(messages.entries.empty());
}

TEST_F(FirmwareSelectionTest, AHugeCountDoesNotHang) {
    // 0x7FFFFFFF is the largest signed 32-bit number, so a loop or reservation that trusted Count
    // would run for a very long time.
    const IniFile file = ini("[SpecialPID]\nCount=2000000000\n[ProgramByDeviceVersionInfo]\nCount=0x7FFFFFFF\n");
    FirmwareSelection selection = make();
    selection.ReadSpecialPidList(settings, file);
    selection.ReadVersionFirmwareList(settings, file);
    // Count is cut to kMaxEntries and not rejected. The file has no entry sections, yet the lists
    // are full: a section that is missing still gives an entry with empty or zero values.
    EXPECT_EQ(selection.specialPidList().size(), static_cast<std::size_t>(FirmwareSelection::kMaxEntries));
    EXPECT_EQ(selection.versionList().size(), static_cast<std::size_t>(FirmwareSelection::kMaxEntries));
}

// A settings package names only its own files: a firmware name that leads out
// of FWFiles loads nothing, fails like a missing file and says why in a note.
TEST_F(FirmwareSelectionTest, FirmwareNamesStayInsideFWFiles) {
    // The target outside FWFiles really exists and is valid HEX, so a name that got through would
    // load pattern 3 and be noticed. Were it absent, a refusal would look the same as a missing
    // file.
    writeFile(dir / "outside.hex", test::makeHex(pattern(16, 3)));
    fwFile("inside.hex", test::makeHex(pattern(16, 5)));
    // The name sub/../../../outside.hex needs this folder to exist before the system could resolve
    // it. The folder also serves as the last list entry, a name that stays inside but is not a
    // file.
    std::filesystem::create_directories(settings / "FWFiles" / "sub");
    std::filesystem::create_symlink(dir / "outside.hex", settings / "FWFiles" / "link-out.hex");
    // /dev/zero has no end, so a reader that followed this link and read to the end of the file
    // would never return.
    std::filesystem::create_symlink("/dev/zero", settings / "FWFiles" / "zero.hex");
    std::filesystem::create_symlink(settings / "FWFiles" / "inside.hex", settings / "FWFiles" / "link-in.hex");
    // These leave FWFiles by parent steps with either kind of slash, by an absolute path in either
    // style, or through a link. The check therefore has to look at where a name leads, not only at
    // how it is spelled.
    const std::vector<std::string> refused = {
        "../../outside.hex", "..\\..\\outside.hex", "sub/../../../outside.hex", (dir / "outside.hex").string(),
        "C:\\outside.hex",  "link-out.hex",                   "zero.hex",
    };
    // The two extra entries follow the seven refused names: index 7 is link-in.hex and index 8 is
    // the folder sub. No section sets DefaultFWInfo, so reading the list loads nothing.
    std::string text = "[SpecialPID]\nCount=" + std::to_string(refused.size() + 2) + "\n";
    for (std::size_t i = 0; i < refused.size(); ++i) {
        text += "[SpecialPID" + std::to_string(i) + "]\nChipName=ZT32A05\nFWType=HEX\nFWName=" + refused[i] + "\n";
    }
    text += "[SpecialPID" + std::to_string(refused.size()) + "]\nChipName=ZT32A05\nFWType=HEX\nFWName=link-in.hex\n";
    text += "[SpecialPID" + std::to_string(refused.size() + 1) + "]\nChipName=ZT32A05\nFWType=HEX\nFWName=sub\n";
    const IniFile file = ini(text);
    FirmwareSelection selection = make();
    selection.ReadSpecialPidList(settings, file);
    const auto& list = selection.specialPidList();
    ASSERT_EQ(list.size(), refused.size() + 2);
    for (std::size_t i = 0; i < refused.size(); ++i) {
        // Messages and notes are cleared for each name, so the exact counts below belong to this
        // name alone.
        messages.entries.clear();
        messages.notes.clear();
        std::fill(image.data(), image.data() + 16, 0xEE);
        const Status loaded = selection.LoadSpecialPidFirmware(list[i]);
        ASSERT_FALSE(loaded) << refused[i];
        EXPECT_EQ(loaded.error().code, ErrorCode::InvalidInput) << refused[i];
        // The error quotes the name as it stands in the settings, not the resolved path, so it can
        // be found again in the file.
        EXPECT_NE(loaded.error().message.find(refused[i]), std::string::npos) << loaded.error().message;
        EXPECT_EQ(std::vector<std::uint8_t>(image.data(), image.data() + 16), std::vector<std::uint8_t>(16, 0xEE))
            << refused[i] << ": nothing read";
        ASSERT_EQ(messages.notes.size(), 1u) << refused[i];
        // The VID and PID are blank because these sections have no such keys, which leaves the
        // gaps in the expected text.
        EXPECT_EQ(texts(), std::vector<std::string>{
                               "The format of hex file for special VID , PID  is wrong! | Orvel ISP Tool"});
    }
    // A link that stays inside is followed; a folder is refused by the reader.
    EXPECT_TRUE(selection.LoadSpecialPidFirmware(list[refused.size()]));
    // Pattern 5 belongs to inside.hex and pattern 3 to outside.hex, so the bytes show which file
    // the link led to.
    EXPECT_EQ(std::vector<std::uint8_t>(image.data(), image.data() + 16), pattern(16, 5));
    const Status folder = selection.LoadSpecialPidFirmware(list[refused.size() + 1]);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().code, ErrorCode::InvalidInput) << folder.error().message;

    // The device-version list follows the same rule, for ZT8 files too.
    const IniFile versions = ini("[ProgramByDeviceVersionInfo]\nCount=1\n[DeviceVersion0]\nVersion=0\nFWName=../../x.zt8\nFWType=ZT8\n");
    FirmwareSelection byVersion = make();
    byVersion.ReadVersionFirmwareList(settings, versions);
    // The last refused name left its message in the shared sink. It has to go before the exact
    // comparison below.
    messages.entries.clear();
    // Nothing has been stored in this test, so boot mode uses version 0 and matches the single
    // entry. The selection then fails because its file name is refused.
    EXPECT_FALSE(byVersion.SelectByDeviceVersion(true, 0));
    EXPECT_EQ(texts(), std::vector<std::string>{"Load ZT8 File Failed!! | Error"});
}

// Found by fuzzing: a large Count over a few KB of blank lines made every
// lookup read the whole file again. The file is parsed once.
TEST_F(FirmwareSelectionTest, ALongListOverBlankLinesIsReadOnce) {
    // The path starts from the source folder given by the build, so the sample is found from
    // whichever directory the test is run in.
    const std::string found =
        readText(std::filesystem::path(ISPTOOL_SOURCE_DIR) / "tests/core/files/data/ini-slow-specialpid.ini");
    FirmwareSelection selection = make();
    // The bytes are parsed directly, without going through ini(), so that the sample keeps its own
    // encoding and line ends. No time is measured here; a return of the repeated reading would
    // show as a very slow test.
    selection.ReadSpecialPidList(settings, IniFile::fromBytes(found));
    EXPECT_EQ(selection.specialPidList().size(), 1024u);
    EXPECT_TRUE(messages.entries.empty());
}

TEST(DeviceVersionStore, LivesBesideTheProgramWhenThatFolderIsWritable) {
    TempDir dir;
    // Only the folder has to exist. No file named isptool was created in it.
    EXPECT_EQ(DeviceVersionStore::locate(dir / "isptool", "/state", "/home/u"), dir / "DeviceVersion.ini");
    // The parent folder does not exist, so the program's folder is ruled out and the fallbacks are
    // tried in order: the state folder, then .local/state under the home folder. Both are
    // arguments, so the result does not depend on the environment of the test run.
    const std::filesystem::path absent = dir / "no-such-folder" / "isptool";
    EXPECT_EQ(DeviceVersionStore::locate(absent, "/state", "/home/u"), "/state/isptool/DeviceVersion.ini");
    EXPECT_EQ(DeviceVersionStore::locate(absent, "", "/home/u"), "/home/u/.local/state/isptool/DeviceVersion.ini");
    // A relative XDG_STATE_HOME is not valid and is ignored.
    EXPECT_EQ(DeviceVersionStore::locate(absent, "rel", "/home/u"), "/home/u/.local/state/isptool/DeviceVersion.ini");
}

TEST(DeviceVersionStore, CreatesItsPrivateStateFolderAndKeepsOtherKeys) {
    TempDir dir;
    const auto file = dir / "state" / "isptool" / "DeviceVersion.ini";
    DeviceVersionStore store(file);
    // A missing file reads as version 0, not as an error.
    EXPECT_EQ(store.ReadStoredDeviceVersion(), 0);
    ASSERT_TRUE(store.StoreDeviceVersion(3));
    // The folder is created on the first store, and only its owner may enter it. The mask leaves
    // out the special mode bits, such as a set-group-ID bit taken over from the parent folder.
    EXPECT_EQ(std::filesystem::status(file.parent_path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // The file is replaced from outside while the store object lives on. The next store must work
    // on what is on disk now, and change the Version line and nothing else.
    writeFile(file, "[Note]\nKeep=me\n[DeviceVersion]\nVersion=3\n");
    ASSERT_TRUE(store.StoreDeviceVersion(-4));
    // The whole text is compared, so the foreign section, the order and the line ends have to come
    // through. The value -4 also shows that negative versions survive a write and a read.
    EXPECT_EQ(readText(file), "[Note]\nKeep=me\n[DeviceVersion]\nVersion=-4\n");
    EXPECT_EQ(store.ReadStoredDeviceVersion(), -4);
}

}  // namespace
}  // namespace isp::config
