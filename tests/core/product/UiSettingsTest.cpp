/*
 * Checks how UiSettings turns a settings file into typed values. Text goes through IniFile into
 * UiSettings::read, or a whole folder goes through readFolder, which also looks for the skin
 * images. The tests keep two starting points apart: an object built without a file has useful
 * defaults, while a file that lacks a key gives an empty text, a zero or false for it.
 */
#include "core/product/UiSettings.h"

#include <gtest/gtest.h>

#include "core/files/IniFile.h"
#include "core/files/TextEncoding.h"
#include "tests/support/TempDir.h"

namespace isp::config {
namespace {

using test::TempDir;
using test::writeFile;

// The folder may be left empty by tests that do not look at skin images.
UiSettings fromText(const std::string& text, const std::filesystem::path& folder = {}) {
    return UiSettings::read(IniFile::fromBytes(text), folder);
}

// The sample product's file is UTF-16LE and carries the shipped values.
TEST(UiSettings, SampleProductFileHasTheShippedValues) {
    const std::filesystem::path folder = std::filesystem::path(ISPTOOL_SOURCE_DIR) / "examples/sample/Settings";
    // The file is opened a second time, apart from readFolder below, because the encoding is asked
    // of the IniFile and not of the settings object.
    const IniFile ini = IniFile::load(folder / "UISettings.ini").value();
    ASSERT_TRUE(ini.exists());
    EXPECT_EQ(ini.encoding(), TextEncoding::Utf16Le);
    const UiSettings s = UiSettings::readFolder(folder);
    EXPECT_TRUE(s.fromFile);
    EXPECT_EQ(s.ispTitle, "Orvel ISP Tool");
    EXPECT_EQ(s.ispStartMsg, "Start update...");
    EXPECT_EQ(s.ispSuccessMsg, "Update successfully");
    EXPECT_EQ(s.ispFailMsg, "Update fail");
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ(s.messageColor, (UiSettings::Rgb{255, 255, 0}));
    EXPECT_EQ(s.messageFontSize, 25);
    EXPECT_EQ(s.ispWarningMsg, "");
    EXPECT_EQ(s.ispWarningMsg2, "");
    EXPECT_EQ(s.ispFwUpdatedMsg, "Firmware is already updated");
    EXPECT_EQ(s.startButtonString, "Start");
    EXPECT_EQ(s.closeButtonString, "Close");
    EXPECT_EQ(s.deviceButtonString, "") << "not in the file";
    EXPECT_EQ(s.ispProgramText, "ISP Program");
    EXPECT_FALSE(s.programOneTime);
    EXPECT_EQ(s.closeSetting, 0);
    EXPECT_EQ(s.curVersion, 0x0100);
    EXPECT_FALSE(s.acPowerCheck);
    EXPECT_EQ(s.acPowerCheckWarningMsg, "Please connect AC-adapter");
    EXPECT_EQ(s.checkDeviceCmd.size(), 16u);
    EXPECT_TRUE(s.checkBootLoaderId);
    EXPECT_TRUE(s.deviceChangeCheck);
    EXPECT_FALSE(s.showMessageBox);
    EXPECT_FALSE(s.enableCheckData);
    EXPECT_FALSE(s.checkProductString);
    EXPECT_TRUE(s.showCloseButtonAfterProgram);
    EXPECT_EQ(s.startButton, (UiSettings::Box{0, 225, 162, 47}));
    // The x position is worked out from the width, not taken from the box, where it is 0. The
    // widths checked in these tests fit (534 - width) / 2 rounded down: 162 gives 186, 161 also
    // gives 186, and 0 gives 267.
    EXPECT_EQ(s.startButtonX(), 186);
    EXPECT_EQ(s.exitButton, (UiSettings::Box{516, 0, 16, 16}));
    EXPECT_EQ(s.progress, (UiSettings::Box{30, 150, 472, 31}));
    EXPECT_EQ(s.programMessage, (UiSettings::Box{204, 76, 0, 0}));
    EXPECT_EQ(s.warningMessage1, (UiSettings::Box{28, 166, 0, 0}));
    EXPECT_EQ(s.warningMessage2, (UiSettings::Box{173, 77, 0, 0}));
    EXPECT_EQ(s.fwNameLabel, (UiSettings::LabelLayout{false, 30, 50, "FWName", {255, 0, 255}, 15}));
    EXPECT_EQ(s.checksumLabel, (UiSettings::LabelLayout{false, 30, 80, "CheckSum", {255, 255, 0}, 15}));
    EXPECT_EQ(s.deviceVerLabel, (UiSettings::LabelLayout{false, 30, 110, "Device Ver", {0, 255, 255}, 15}));
    // The defaults of a program without settings are these very values where
    // the window has no initial value of its own.
    const UiSettings defaults;
    EXPECT_EQ(defaults.startButton, s.startButton);
    EXPECT_EQ(defaults.fwNameLabel, s.fwNameLabel);
    // The start message is one of the differing values: the file says "Start update..." while an
    // object without a file says "Start program".
    EXPECT_EQ(defaults.ispStartMsg, "Start program");
}

// The two flags follow different rules. ACPowerCheck is on for exactly 1, so 2 and -1 leave it
// off; ProgramOneTime is on for those values too. Numbers may be decimal or hex with 0x or 0X, and
// a missing CurVersion is 0.
TEST(UiSettings, FlagAndNumberRules) {
    struct Case {
        const char* keys;
        bool acPower;
        bool oneTime;
        std::int32_t curVersion;
    };
    for (const Case& c : {Case{"ACPowerCheck=1\nProgramOneTime=1\nCurVersion=256", true, true, 256},
                          Case{"ACPowerCheck=2\nProgramOneTime=2\nCurVersion=0x0100", false, true, 256},
                          Case{"ACPowerCheck=-1\nProgramOneTime=-1\nCurVersion=0X10", false, true, 16},
                          Case{"ACPowerCheck=0\nProgramOneTime=0", false, false, 0}}) {
        const UiSettings s = fromText(std::string("[UISettings]\n") + c.keys + "\n");
        EXPECT_EQ(s.acPowerCheck, c.acPower) << c.keys;
        EXPECT_EQ(s.programOneTime, c.oneTime) << c.keys;
        EXPECT_EQ(s.curVersion, c.curVersion) << c.keys;
    }
}

TEST(UiSettings, AFileReadsMissingKeysAsEmptyOrZero) {
    // Section and key names are written in lower case here and must still be found. Everything not
    // listed must come out empty or zero and must not fall back to the defaults.
    const UiSettings s = fromText("[uisettings]\nisptitle=Mine\n[StartButtonInfo]\nWidth=161\n[FWNameInfo]\nShow=1\n"
                                  "[ChecksumInfo]\nShow=0\nFontColorR=511\n");
    EXPECT_EQ(s.ispTitle, "Mine");
    EXPECT_EQ(s.startButtonString, "") << "not \"Start\"";
    EXPECT_EQ(s.ispStartMsg, "");
    EXPECT_EQ(s.messageFontSize, 0);
    EXPECT_FALSE(s.checkBootLoaderId);
    EXPECT_EQ(s.startButtonX(), 186);
    EXPECT_EQ(s.exitButton, UiSettings::Box{});
    // Even an empty text counts as a file: the width is then 0, where the defaults would have 162.
    EXPECT_EQ(fromText("").startButtonX(), 267);
    EXPECT_TRUE(s.fwNameLabel.show);
    EXPECT_FALSE(s.checksumLabel.show);
    EXPECT_FALSE(s.deviceVerLabel.show) << "missing Show hides the label";
    EXPECT_EQ(s.checksumLabel.color.r, 0xFF) << "low 8 bits of 511";
}

TEST(UiSettings, SkinImagesAreFoundWhateverTheirLetterCase) {
    TempDir dir;
    // The names mix upper and lower case as files from a case-insensitive system would. Two bytes
    // of content are enough, since only the paths are checked.
    for (const char* name : {"background.bmp", "start.bmp", "start_mo.bmp", "START_D.BMP", "Exit.bmp"}) {
        writeFile(dir / "Image" / name, "BM");
    }
    const UiSettings s = UiSettings::readFolder(dir.path());
    EXPECT_EQ(s.skin.background, dir / "Image" / "background.bmp");
    EXPECT_EQ(s.skin.start, dir / "Image" / "start.bmp");
    EXPECT_EQ(s.skin.startMouseOver, dir / "Image" / "start_mo.bmp");
    // The result is the name as it is on disk, so it can be opened on a case-sensitive file
    // system.
    EXPECT_EQ(s.skin.startDisabled, dir / "Image" / "START_D.BMP");
    EXPECT_EQ(s.skin.exit, dir / "Image" / "Exit.bmp");
    EXPECT_TRUE(s.skin.exitMouseOver.empty()) << "a missing image leaves its path empty";
}

}  // namespace
}  // namespace isp::config
