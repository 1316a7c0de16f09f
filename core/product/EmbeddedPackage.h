// Start-up of a product's updater from the items embedded in its program
// file: the firmware into the image, the chip, the code security, the default
// password and device IDs, the settings package unpacked and read (UI
// settings, then the special-PID and device-version lists), and the texts of
// the firmware-name and checksum labels.
//
// ReadEmbeddedPackage answers whether the updater runs in embedded mode: it
// does unless the embedded firmware is too large for its chip (kind 0: more
// than 0x8400 bytes; kinds 1 and 2: more than 0x100000 bytes), in which case
// it fails saying so and nothing else is read. A program without item 4000
// still runs in embedded mode with whatever the image holds.
//
// The object owns the unpacked settings (deleted with it), the UI settings
// and the firmware lists; nothing here shows anything except the firmware
// lists' own messages (FirmwareSelection.h). A settings package that cannot
// be unpacked is no failure: the updater goes on with the built-in settings,
// and the message sink gets a note saying why.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/base/Result.h"
#include "core/product/FirmwareSelection.h"
#include "core/product/SettingsPackage.h"
#include "core/product/UiSettings.h"

namespace isp {
class FirmwareImage;
class MessageSink;
}  // namespace isp

namespace isp::config {

class DeviceVersionStore;
class EmbeddedItems;

class EmbeddedPackage {
public:
    static constexpr const char* kDefaultVid = "5EA1";
    static constexpr const char* kDefaultPid = "9413";
    static constexpr std::size_t kMaxKind0Bytes = 0x8400;
    static constexpr std::size_t kMaxImageBytes = 0x100000;

    EmbeddedPackage(FirmwareImage& image, MessageSink& messages, const DeviceVersionStore& store,
                    std::filesystem::path tempRoot = {});

    // The start-up reader; success means embedded mode, a failure
    // (InvalidInput) says why the embedded firmware cannot be used. With
    // `unpackedBy`, a package that read the same items, the settings are read
    // from the folder it unpacked instead of unpacking them once more (several
    // units of one product); it must outlive this object. When it could not
    // unpack them, the built-in settings stay, as there.
    Status ReadEmbeddedPackage(const EmbeddedItems& items, const EmbeddedPackage* unpackedBy = nullptr);
    // Unpacks item 4011 and, when every entry extracted, reads the settings
    // and the firmware lists. Without item 4011 nothing is read (the UI
    // settings keep their defaults, the lists stay empty). Fails, reading
    // nothing, when the package cannot be unpacked.
    Status UnpackSettingsPackage(const EmbeddedItems& items);
    void RemoveUnpackedSettings() { package_.RemoveUnpackedSettings(); }

    // Largest embedded image for a chip of `imageKind`; 0 for another kind.
    static std::size_t maxEmbeddedBytes(int imageKind);

    bool embeddedMode() const { return embeddedMode_; }
    const std::string& password() const { return password_; }
    const std::string& vidText() const { return vidText_; }
    const std::string& pidText() const { return pidText_; }
    const std::string& firmwareFileName() const { return firmwareFileName_; }
    const std::string& checksumText() const { return checksumText_; }
    bool hasFirmware() const { return hasFirmware_; }

    const UiSettings& ui() const { return ui_; }
    bool settingsRead() const { return settingsRead_; }
    FirmwareSelection& selection() { return selection_; }
    const FirmwareSelection& selection() const { return selection_; }
    const SettingsPackage& package() const { return package_; }

private:
    // Reads the UI settings and the firmware lists from an unpacked settings folder.
    void readSettings(const std::filesystem::path& folder);

    FirmwareImage& image_;
    MessageSink& messages_;
    UiSettings ui_;
    FirmwareSelection selection_;  // refers to ui_: declared after it
    SettingsPackage package_;
    bool embeddedMode_ = false;
    bool hasFirmware_ = false;
    bool settingsRead_ = false;
    std::string password_;
    std::string vidText_;
    std::string pidText_;
    std::string firmwareFileName_;
    std::string checksumText_;
};

}  // namespace isp::config
