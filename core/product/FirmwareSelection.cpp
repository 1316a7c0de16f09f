#include "core/product/FirmwareSelection.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "core/chips/ChipTable.h"
#include "core/base/MessageSink.h"
#include "core/image/Checksum.h"
#include "core/image/FirmwareImage.h"
#include "core/image/HexLoader.h"
#include "core/image/ImageMessages.h"
#include "core/image/ZT8Reader.h"
#include "core/product/DeviceVersionStore.h"
#include "core/files/FileLookup.h"
#include "core/files/IniFile.h"
#include "core/files/TextEncoding.h"

namespace isp::config {

namespace fs = std::filesystem;

namespace {

// Puts `args` in place of the "%s" of `format`, in order. The texts come from
// a settings file, so they are never used as a format themselves.
std::string fillIn(std::string_view format, std::initializer_list<std::string_view> args) {
    std::string out;
    auto arg = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A "%s" beyond the last argument, or any other "%", is copied as it stands. Inserted text
        // is not scanned again, so a "%s" inside a VID text cannot consume the PID argument.
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && arg != args.end()) {
            out += *arg++;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

// The firmware file of an entry, found below FWFiles in any letter case;
// `refused` says why when the name leads out of that folder.
fs::path firmwarePathOf(const fs::path& settingsFolder, const std::string& fwName, std::string& refused) {
    // When no such folder is found the plain name is used, so the entry still gets a path and the
    // failure shows up only on loading.
    const fs::path folder = findPathIgnoreCase(settingsFolder, "FWFiles").value_or(settingsFolder / "FWFiles");
    Result<fs::path> path = resolveInside(folder, fwName);
    if (!path) {
        // The reason travels in the entry instead of stopping the list; loadByType tests it before
        // it touches the path, which is empty here.
        refused = "FWFiles: " + path.error().message;
        return {};
    }
    return *path;
}

std::string hex4(std::uint16_t value) {
    // Six characters and the terminator fit the 8 bytes for every 16-bit value; 0x2A gives
    // "0x002A".
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

}  // namespace

FirmwareSelection::FirmwareSelection(FirmwareImage& image, MessageSink& messages, const UiSettings& ui,
                                     const DeviceVersionStore& store)
    : image_(image), messages_(messages), ui_(ui), store_(store) {}

std::string FirmwareSelection::labelText(const std::string& name, const std::string& value) {
    return name + " : " + value;
}

void FirmwareSelection::ReadSpecialPidList(const fs::path& settingsFolder, const IniFile& ini) {
    // Only the upper end is capped: a count of zero or below skips the loop and leaves the list as
    // it was.
    const std::int32_t count = std::min(ini.getInt("SpecialPID", "Count"), kMaxEntries);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::string section = "SpecialPID" + std::to_string(i);
        SpecialPidEntry entry;
        entry.vidText = ini.getString(section, "VID");
        entry.pidText = ini.getString(section, "PID");
        entry.chipName = ini.getString(section, "ChipName");
        entry.firmwareName = ini.getString(section, "FWName");
        entry.firmwarePath = firmwarePathOf(settingsFolder, entry.firmwareName, entry.nameRefused);
        entry.firmwareType = ini.getString(section, "FWType");
        entry.defaultFwInfo = ini.getInt(section, "DefaultFWInfo");
        entry.codeSecurity = ini.getInt(section, "CodeSecurity");
        // The cast folds both bounds into one test: -1 becomes 4294967295 and fails like 3 does.
        // The test comes before the load, so a dropped entry never changes the image.
        if (static_cast<std::uint32_t>(entry.codeSecurity) > 2u) {  // negative values too
            messages_.showMessage(fillIn(kCodeSecurityMessage, {entry.vidText, entry.pidText}), ui_.ispTitle);
            continue;
        }
        // Must run before the push_back, which moves the entry's strings and path away.
        if (entry.defaultFwInfo > 0) (void)LoadSpecialPidFirmware(entry);  // a failure said why; the entry stays
        specialPid_.push_back(std::move(entry));
    }
}

void FirmwareSelection::ReadVersionFirmwareList(const fs::path& settingsFolder, const IniFile& ini) {
    const std::int32_t count = std::min(ini.getInt("ProgramByDeviceVersionInfo", "Count"), kMaxEntries);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::string section = "DeviceVersion" + std::to_string(i);
        VersionFirmwareEntry entry;
        entry.version = ini.getInt(section, "Version");
        // A refused name does not drop the entry; it fails when its version is selected, and the
        // search then moves on to the next match.
        entry.firmwarePath = firmwarePathOf(settingsFolder, ini.getString(section, "FWName"), entry.nameRefused);
        entry.firmwareType = ini.getString(section, "FWType");
        versions_.push_back(std::move(entry));
    }
}

// Loads `path` by `type`: success also for a type that reads nothing.
Result<FirmwareSelection::ReadAs> FirmwareSelection::loadByType(const std::string& type, const fs::path& path,
                                                                const std::string& nameRefused) {
    const bool zt8 = equalsNoCase(type, "ZT8"), hex = equalsNoCase(type, "HEX");
    if (!zt8 && !hex) return ReadAs::Image;  // any other type: the image keeps its content
    if (!nameRefused.empty()) {
        // Read nothing, and fail as a file that is not there fails.
        messages_.note(nameRefused);
        if (zt8) messages_.showMessage(kLoadZT8FailedMessage, kErrorCaption);
        return fail(ErrorCode::InvalidInput, nameRefused);
    }
    if (zt8) {
        if (const ZT8DataResult read = ReadZT8Data(image_, path); !read) {
            messages_.showMessage(kLoadZT8FailedMessage, kErrorCaption);
            std::error_code ec;
            const fs::file_status st = fs::status(path, ec);
            if (!fs::exists(st)) return fail(ErrorCode::NotFound, "ZT8 file " + path.string() + " is missing");
            if (!fs::is_regular_file(st)) {
                return fail(ErrorCode::InvalidInput, "ZT8 file " + path.string() + " is not a regular file");
            }
            return fail(ErrorCode::BadFormat, "ZT8 file " + path.string() + " cannot be loaded: " + read.reason);
        }
        return ReadAs::ZT8;
    }
    const HexLoadResult read = ReadHexFile(image_, path, messages_, ui_.ispTitle);
    if (read.status == HexLoadResult::Status::NotAFile) {
        return fail(ErrorCode::InvalidInput, "HEX file " + path.string() + " is not a regular file");
    }
    if (!read) {
        return fail(ErrorCode::BadFormat, "HEX file " + path.string() + " is refused");
    }
    return ReadAs::Image;
}

Status FirmwareSelection::LoadSpecialPidFirmware(const SpecialPidEntry& entry) {
    // The chip comes first because the checksum below is computed for image_.chipId; it stays
    // switched even when the load then fails.
    image_.setChip(entry.chipName);
    // Applied for HEX only; for the other types the entry's value is not used.
    if (equalsNoCase(entry.firmwareType, "HEX")) image_.codeSecurity = entry.codeSecurity;
    const Result<ReadAs> loaded = loadByType(entry.firmwareType, entry.firmwarePath, entry.nameRefused);
    if (!loaded) {
        if (equalsNoCase(entry.firmwareType, "HEX")) {
            messages_.showMessage(fillIn(kSpecialHexMessage, {entry.vidText, entry.pidText}), ui_.ispTitle);
        }
        return std::unexpected(loaded.error());
    }
    // The part of "FWFiles\<FWName>" after its last "\".
    const std::string& name = entry.firmwareName;
    // Without a backslash rfind gives npos, and npos + 1 wraps to 0, so the whole name is shown;
    // "sub\app.hex" gives "app.hex".
    const std::string shown = name.empty() ? entry.firmwarePath.filename().string() : name.substr(name.rfind('\\') + 1);
    labels_.firmwareName = labelText(ui_.fwNameLabel.name, shown);
    // ZT8 data is summed over the number of bytes in zt8DataBytes, anything else by the chip's own
    // image rule. Both need the load to be complete.
    image_.checksum = *loaded == ReadAs::ZT8 ? ByteChecksum(image_.data(), image_.zt8DataBytes)
                                             : image_.ImageChecksum(image_.chipId);
    labels_.checksum = labelText(ui_.checksumLabel.name, hex4(image_.checksum));
    return {};
}

Status FirmwareSelection::LoadVersionFirmware(const VersionFirmwareEntry& entry) {
    const Result<ReadAs> loaded = loadByType(entry.firmwareType, entry.firmwarePath, entry.nameRefused);
    if (!loaded) {
        if (equalsNoCase(entry.firmwareType, "HEX")) {
            messages_.showMessage(fillIn(kVersionHexMessage, {entry.firmwarePath.string()}), ui_.ispTitle);
        }
        return std::unexpected(loaded.error());
    }
    // Unlike a special-PID load, this relies on the chip chosen earlier, so that chip must already
    // be right.
    image_.checksum = *loaded == ReadAs::ZT8 ? ByteChecksum(image_.data(), image_.zt8DataBytes)
                                             : image_.ImageChecksum(image_.chipId);
    return {};
}

bool FirmwareSelection::SelectByDeviceVersion(bool bootMode, std::uint16_t hidVersion) {
    if (bootMode) {
        // hidVersion is ignored in boot mode; the value comes from what an earlier run stored.
        deviceVersion_ = store_.ReadStoredDeviceVersion();
    } else {
        // The high byte is the version: 0x0312 gives 3. Outside boot mode only entries with
        // Version 0 to 255 can therefore match.
        deviceVersion_ = hidVersion >> 8;
        // Only a later run from the boot loader needs the value: this run goes on.
        const Status stored = store_.StoreDeviceVersion(deviceVersion_);
        if (!stored) messages_.note("cannot remember the device version: " + stored.error().message);
    }
    for (const VersionFirmwareEntry& entry : versions_) {
        // A failed load does not end the search: with two entries for version 3, the second is
        // tried when the first is refused, after the first one's messages have been shown.
        if (entry.version == deviceVersion_ && LoadVersionFirmware(entry)) return true;
    }
    // Also reached with an empty list, so callers should ask only when there are entries.
    return false;
}

}  // namespace isp::config
