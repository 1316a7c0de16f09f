// The values of a product's UISettings.ini: texts, colours and behaviour
// flags of section [UISettings], the layout sections and the skin image
// files. Read once per run by the core; the window (and the command-line
// tool, for the behaviour flags) applies them. Never written.
//
// Default-constructed values are what the updater uses when the product has
// no settings file: the window's own initial values where it has them (texts
// "Start program", "Program successfully", "Program fail", captions "Start",
// "Close", "Get Device Info", message colour 255/255/0 at size 25, boot-loader
// search on) and the sample product's values for everything else.
//
// Once a file is read, its rules apply instead: a missing string key is
// empty, a missing integer key is 0 (so a file without "StartButtonString"
// gives an empty Start caption, not "Start").
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace isp::config {

class IniFile;

class UiSettings {
public:
    struct Rgb {
        std::uint8_t r = 0, g = 0, b = 0;  // the low 8 bits of the file's integers
        bool operator==(const Rgb&) const = default;
    };
    // Client coordinates and sizes in pixels.
    struct Box {
        int x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Box&) const = default;
    };
    // One of the three information labels (firmware name, checksum, device
    // version): "Name" is the prefix the core puts before the label's value.
    struct LabelLayout {
        bool show = false;  // "Show" > 0
        int x = 0, y = 0;
        std::string name;
        Rgb color;
        int fontSize = 0;  // height of the label's bold font
        bool operator==(const LabelLayout&) const = default;
    };
    // The skin images, found without regard to the letter case of their
    // names; an empty path when the package has no such file.
    struct SkinImages {
        std::filesystem::path background;      // Image\Background.bmp
        std::filesystem::path start;           // Image\Start.bmp
        std::filesystem::path startMouseOver;  // Image\Start_Mo.bmp (loaded, used by no control)
        std::filesystem::path startDisabled;   // Image\Start_d.bmp
        std::filesystem::path exit;            // Image\Exit.bmp
        std::filesystem::path exitMouseOver;   // Image\Exit_mo.bmp
    };

    static constexpr const char* kFileName = "UISettings.ini";
    static constexpr const char* kSection = "UISettings";
    // Start is centred on a window this wide.
    static constexpr int kWindowWidth = 534;

    // Reads every key of [UISettings] and the layout sections of `ini`;
    // `settingsFolder` is where the skin images are looked for.
    static UiSettings read(const IniFile& ini, const std::filesystem::path& settingsFolder);
    // Reads "<settingsFolder>/UISettings.ini" (any letter case of the name).
    // A missing file reads as an empty file would.
    static UiSettings readFolder(const std::filesystem::path& settingsFolder);

    // x of the Start button: 267 - Width / 2, truncated towards zero.
    int startButtonX() const;

    // [UISettings]
    std::string ispTitle = "isptool";
    std::string ispStartMsg = "Start program";
    std::string ispSuccessMsg = "Program successfully";
    std::string ispFailMsg = "Program fail";
    Rgb messageColor{255, 255, 0};  // ISPMSGFontColorR/G/B
    int messageFontSize = 25;       // ISPMSGFontColorSize
    std::string ispWarningMsg;
    std::string ispWarningMsg2;
    std::string ispFwUpdatedMsg = "Firmware is already updated";
    std::string startButtonString = "Start";
    std::string closeButtonString = "Close";
    std::string deviceButtonString = "Get Device Info";
    std::string ispProgramText = "ISP Program";
    bool programOneTime = false;
    int closeSetting = 0;             // one-time mode: 0 close always, 1 after success, 2 after failure
    std::int32_t curVersion = 0x0100;  // "0x" or decimal text
    bool acPowerCheck = false;         // on only when the file says exactly 1
    std::string acPowerCheckWarningMsg = "Please connect AC-adapter";
    std::string checkDeviceCmd;  // 16 hex digits replace the engine's boot command; anything else keeps it
    bool checkBootLoaderId = true;
    bool deviceChangeCheck = true;
    bool showMessageBox = false;
    bool enableCheckData = false;
    bool checkProductString = false;
    std::string productString;
    std::int32_t checkData = 0;  // "0x" or decimal text
    bool showCloseButtonAfterProgram = true;

    // Layout sections. Start has no x of its own (startButtonX).
    Box startButton{0, 225, 162, 47};
    Box exitButton{516, 0, 16, 16};
    Box progress{30, 150, 472, 31};
    Box programMessage{204, 76, 0, 0};   // position only
    Box warningMessage1{28, 166, 0, 0};  // position only
    Box warningMessage2{173, 77, 0, 0};  // position only
    LabelLayout fwNameLabel{false, 30, 50, "FWName", {255, 0, 255}, 15};
    LabelLayout checksumLabel{false, 30, 80, "CheckSum", {255, 255, 0}, 15};
    LabelLayout deviceVerLabel{false, 30, 110, "Device Ver", {0, 255, 255}, 15};

    SkinImages skin;
    bool fromFile = false;  // the values come from a settings file
};

}  // namespace isp::config
