// Choosing the firmware by the attached device: the special-PID list (by the
// device's USB identity) and the device-version list (by the version the
// device reports), both read from the product's UISettings.ini, with the
// firmware files in the settings package's FWFiles folder.
//
// Precedence, as a product's updater applies them in time:
//  1. start-up: every special-PID entry with "DefaultFWInfo" > 0 loads its
//     firmware at once, in list order (the last one stays);
//  2. device detection: the first special-PID entry whose device is present
//     loads its firmware (LoadSpecialPidFirmware; the device search itself
//     belongs to the session, which reaches the devices);
//  3. start of a run: the first device-version entry whose version equals the
//     device's and whose firmware loads replaces the image
//     (SelectByDeviceVersion); when none does, the run must not start.
//
// Messages go to the MessageSink, caption "Error" where the text says so and
// the application title ("ISPTitle") otherwise. The object owns both lists and
// the texts of the three labels it fills; the image and the store belong to
// the caller and must outlive it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/Result.h"
#include "core/product/UiSettings.h"

namespace isp {
class FirmwareImage;
class MessageSink;
}  // namespace isp

namespace isp::config {

class DeviceVersionStore;
class IniFile;

struct SpecialPidEntry {
    std::string vidText;  // as written, e.g. "0x5EA1"; parsed only when searching
    std::string pidText;
    std::string chipName;  // exact model name
    std::filesystem::path firmwarePath;
    std::string firmwareType;  // "HEX" or "ZT8" in any letter case; anything else loads nothing
    std::int32_t codeSecurity = 0;
    std::int32_t defaultFwInfo = 0;
    // "FWName" as written: the firmware-name label shows it in its own letter
    // case, not in the case the file was found in. Empty: the path's file name.
    std::string firmwareName;
    // Why FWName cannot be used (it leads out of FWFiles); empty when it can.
    std::string nameRefused;
};

struct VersionFirmwareEntry {
    std::int32_t version = 0;
    std::filesystem::path firmwarePath;
    std::string firmwareType;
    std::string nameRefused;  // as for SpecialPidEntry
};

// Texts of the firmware-name, checksum and device-version labels: each the
// label's "Name" followed by " : " and a value.
struct FirmwareLabels {
    std::string firmwareName;
    std::string checksum;
    std::string deviceVersion;
};

class FirmwareSelection {
public:
    static constexpr const char* kCodeSecurityMessage = "The code security setting of special VID %s, PID %s is wrong.";
    static constexpr const char* kSpecialHexMessage = "The format of hex file for special VID %s, PID %s is wrong!";
    static constexpr const char* kVersionHexMessage = "The format of hex file is wrong!(%s)";
    // A "Count" beyond this reads only this many entries: a mistyped count
    // must not keep the updater reading empty sections for hours.
    static constexpr std::int32_t kMaxEntries = 1024;

    FirmwareSelection(FirmwareImage& image, MessageSink& messages, const UiSettings& ui, const DeviceVersionStore& store);

    // Reads [SpecialPID] / [SpecialPID%d] of `ini`; firmware paths are
    // "<settingsFolder>/FWFiles/<FWName>" (letter case of the file name
    // ignored). A settings package may name only its own files: an FWName
    // that leads out of FWFiles (absolute, "..", a link to elsewhere) keeps
    // its entry, but loading it fails like loading a missing file, with the
    // reason as a note. Entries with CodeSecurity outside 0..2 are dropped
    // with a message; entries with DefaultFWInfo > 0 load at once.
    void ReadSpecialPidList(const std::filesystem::path& settingsFolder, const IniFile& ini);
    // Reads [ProgramByDeviceVersionInfo] / [DeviceVersion%d]; every entry is kept.
    void ReadVersionFirmwareList(const std::filesystem::path& settingsFolder, const IniFile& ini);

    // Chip := the entry's chip; loads the file by its type; sets the
    // firmware-name and checksum labels and the image's checksum. A file that
    // does not load fails with NotFound (missing ZT8 file), BadFormat
    // (unreadable ZT8 file, refused HEX file) or InvalidInput (a refused
    // FWName, a firmware that is no regular file), after the entry's own message.
    Status LoadSpecialPidFirmware(const SpecialPidEntry& entry);
    // Loads by type without touching the chip, the code security or the
    // labels; fails like LoadSpecialPidFirmware.
    Status LoadVersionFirmware(const VersionFirmwareEntry& entry);

    // Start of a run with a non-empty device-version list. The device version
    // is the stored one in boot mode, else `hidVersion` >> 8, which is then
    // stored. False when no entry of that version loads: the run must not
    // start. A failure to store the version does not stop the run; it goes
    // to the message sink as a note.
    bool SelectByDeviceVersion(bool bootMode, std::uint16_t hidVersion);

    const std::vector<SpecialPidEntry>& specialPidList() const { return specialPid_; }
    const std::vector<VersionFirmwareEntry>& versionList() const { return versions_; }
    const FirmwareLabels& labels() const { return labels_; }
    FirmwareLabels& labels() { return labels_; }
    const UiSettings& ui() const { return ui_; }
    std::int32_t deviceVersion() const { return deviceVersion_; }

    // "Name : value" as the labels show it.
    static std::string labelText(const std::string& name, const std::string& value);

private:
    // How an entry's firmware was read: a ZT8 data part is summed over what
    // was read, anything else over the chip's image.
    enum class ReadAs { ZT8, Image };
    // Reads the firmware of an entry by its type ("ZT8", "HEX"; any other
    // type leaves the image as it is).
    Result<ReadAs> loadByType(const std::string& type, const std::filesystem::path& path,
                              const std::string& nameRefused);

    FirmwareImage& image_;
    MessageSink& messages_;
    const UiSettings& ui_;
    const DeviceVersionStore& store_;
    std::vector<SpecialPidEntry> specialPid_;
    std::vector<VersionFirmwareEntry> versions_;
    FirmwareLabels labels_;
    std::int32_t deviceVersion_ = 0;
};

}  // namespace isp::config
