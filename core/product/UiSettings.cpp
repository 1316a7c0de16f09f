/*
 * Builds one UiSettings value from the product's INI file and the image files beside it.
 * readFolder locates and loads the INI and passes it to read, which starts from a
 * default-constructed object and replaces its texts, flags, boxes and labels through the small
 * helpers. A missing or unloadable INI takes the same path as an empty one, so the rules for
 * missing keys apply then, not the in-class defaults. startButtonX works afterwards from the
 * stored width alone.
 */
#include "core/product/UiSettings.h"

#include "core/files/FileLookup.h"
#include "core/files/IniFile.h"

namespace isp::config {

namespace {

// A value outside 0 to 255 wraps instead of being clamped: 256 gives 0, 300 gives 44 and -1 gives
// 255.
UiSettings::Rgb readRgb(const IniFile& ini, const char* section, const char* r, const char* g, const char* b) {
    return {static_cast<std::uint8_t>(ini.getInt(section, r) & 0xFF),
            static_cast<std::uint8_t>(ini.getInt(section, g) & 0xFF),
            static_cast<std::uint8_t>(ini.getInt(section, b) & 0xFF)};
}

// Parts that are not asked for come back as 0. The caller assigns the whole box, so these zeros
// also replace the defaults given in the class.
UiSettings::Box readBox(const IniFile& ini, const char* section, bool withX, bool withSize) {
    UiSettings::Box box;
    if (withX) box.x = ini.getInt(section, "StartX");
    box.y = ini.getInt(section, "StartY");
    if (withSize) {
        box.width = ini.getInt(section, "Width");
        box.height = ini.getInt(section, "Height");
    }
    return box;
}

UiSettings::LabelLayout readLabel(const IniFile& ini, const char* section) {
    UiSettings::LabelLayout label;
    // A negative Show hides the label, whereas a negative value switches the flags of the main
    // section on.
    label.show = ini.getInt(section, "Show") > 0;
    label.x = ini.getInt(section, "StartX");
    label.y = ini.getInt(section, "StartY");
    label.name = ini.getString(section, "Name");
    label.color = readRgb(ini, section, "FontColorR", "FontColorG", "FontColorB");
    label.fontSize = ini.getInt(section, "FontSize");
    return label;
}

std::filesystem::path findImage(const std::filesystem::path& folder, const char* name) {
    return findPathIgnoreCase(folder, std::string("Image/") + name).value_or(std::filesystem::path());
}

}  // namespace

UiSettings UiSettings::read(const IniFile& ini, const std::filesystem::path& settingsFolder) {
    UiSettings s;
    const char* k = kSection;
    auto flag = [&](const char* key) { return ini.getInt(k, key) != 0; };

    s.ispTitle = ini.getString(k, "ISPTitle");
    s.ispStartMsg = ini.getString(k, "ISPStartMSG");
    s.ispSuccessMsg = ini.getString(k, "ISPSuccessMSG");
    s.ispFailMsg = ini.getString(k, "ISPFailMSG");
    s.messageColor = readRgb(ini, k, "ISPMSGFontColorR", "ISPMSGFontColorG", "ISPMSGFontColorB");
    s.messageFontSize = ini.getInt(k, "ISPMSGFontColorSize");
    s.ispWarningMsg = ini.getString(k, "ISPWarningMSG");
    s.ispWarningMsg2 = ini.getString(k, "ISPWarningMSG2");
    s.ispFwUpdatedMsg = ini.getString(k, "ISPFWUpdatedMsg");
    s.startButtonString = ini.getString(k, "StartButtonString");
    s.closeButtonString = ini.getString(k, "CloseButtonString");
    s.deviceButtonString = ini.getString(k, "DeviceButtonString");
    s.ispProgramText = ini.getString(k, "ISPProgramText");
    s.programOneTime = flag("ProgramOneTime");
    s.closeSetting = ini.getInt(k, "CloseSetting");
    // Fetched as text and converted by ParseProfileInt instead of getInt; CheckData below goes the
    // same way.
    s.curVersion = ParseProfileInt(ini.getString(k, "CurVersion"));
    s.acPowerCheck = ini.getInt(k, "ACPowerCheck") == 1;
    s.acPowerCheckWarningMsg = ini.getString(k, "ACPowerCheckWarningMsg");
    s.checkDeviceCmd = ini.getString(k, "CheckDeviceCmd");
    s.checkBootLoaderId = flag("CheckBootLoaderID");
    s.deviceChangeCheck = flag("DeviceChangeCheck");
    s.showMessageBox = flag("ShowMessageBox");
    s.enableCheckData = flag("EnableCheckData");
    s.checkProductString = flag("CheckProductString");
    s.productString = ini.getString(k, "ProductString");
    s.checkData = ParseProfileInt(ini.getString(k, "CheckData"));
    s.showCloseButtonAfterProgram = flag("ShowCloseButtonAfterProgram");

    // The images are found by fixed names in the folder, not through INI keys, so they are looked
    // up even when `ini` is empty.
    s.skin.background = findImage(settingsFolder, "Background.bmp");
    s.skin.start = findImage(settingsFolder, "Start.bmp");
    s.skin.startMouseOver = findImage(settingsFolder, "Start_Mo.bmp");
    s.skin.startDisabled = findImage(settingsFolder, "Start_d.bmp");
    s.skin.exit = findImage(settingsFolder, "Exit.bmp");
    s.skin.exitMouseOver = findImage(settingsFolder, "Exit_mo.bmp");

    // x stays 0 here; startButtonX derives it from the Width read by this call.
    s.startButton = readBox(ini, "StartButtonInfo", false, true);
    s.exitButton = readBox(ini, "ExitButtonInfo", true, true);
    s.progress = readBox(ini, "ProgressInfo", true, true);
    s.programMessage = readBox(ini, "ProgramMessageInfo", true, false);
    s.warningMessage1 = readBox(ini, "WarningMessage1Info", true, false);
    s.warningMessage2 = readBox(ini, "WarningMessage2Info", true, false);
    s.fwNameLabel = readLabel(ini, "FWNameInfo");
    s.checksumLabel = readLabel(ini, "ChecksumInfo");
    s.deviceVerLabel = readLabel(ini, "DeviceVerInfo");
    // readFolder reaches this line for a missing file too; only an object that never went through
    // read keeps false.
    s.fromFile = true;
    return s;
}

UiSettings UiSettings::readFolder(const std::filesystem::path& settingsFolder) {
    const auto path = findPathIgnoreCase(settingsFolder, kFileName);
    // A failed load is not reported to the caller.
    return read(path ? IniFile::load(*path).value_or(IniFile()) : IniFile(), settingsFolder);
}

int UiSettings::startButtonX() const {
    // Halving as a double keeps the half pixel until the cast: width 162 gives 186, width 163
    // gives 185.5 and so 185. A width of 600 gives -33.
    return static_cast<int>(kWindowWidth / 2 - static_cast<double>(startButton.width) * 0.5);
}

}  // namespace isp::config
