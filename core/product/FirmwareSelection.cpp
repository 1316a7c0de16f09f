#include "core/product/FirmwareSelection.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "core/chips/ChipTable.h"
#include "core/link/HidTransport.h"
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
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && arg != args.end()) {
            out += *arg++;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

fs::path firmwarePathOf(const fs::path& settingsFolder, const std::string& fwName) {
    const std::string relative = "FWFiles/" + toSlashes(fwName);
    return findPathIgnoreCase(settingsFolder, relative).value_or(settingsFolder / relative);
}

std::string hex4(std::uint16_t value) {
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
    const std::int32_t count = std::min(ini.getInt("SpecialPID", "Count"), kMaxEntries);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::string section = "SpecialPID" + std::to_string(i);
        SpecialPidEntry entry;
        entry.vidText = ini.getString(section, "VID");
        entry.pidText = ini.getString(section, "PID");
        entry.chipName = ini.getString(section, "ChipName");
        entry.firmwareName = ini.getString(section, "FWName");
        entry.firmwarePath = firmwarePathOf(settingsFolder, entry.firmwareName);
        entry.firmwareType = ini.getString(section, "FWType");
        entry.defaultFwInfo = ini.getInt(section, "DefaultFWInfo");
        entry.codeSecurity = ini.getInt(section, "CodeSecurity");
        if (static_cast<std::uint32_t>(entry.codeSecurity) > 2u) {  // negative values too
            messages_.showMessage(fillIn(kCodeSecurityMessage, {entry.vidText, entry.pidText}), ui_.ispTitle);
            continue;
        }
        if (entry.defaultFwInfo > 0) LoadSpecialPidFirmware(entry);
        specialPid_.push_back(std::move(entry));
    }
}

void FirmwareSelection::ReadVersionFirmwareList(const fs::path& settingsFolder, const IniFile& ini) {
    const std::int32_t count = std::min(ini.getInt("ProgramByDeviceVersionInfo", "Count"), kMaxEntries);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::string section = "DeviceVersion" + std::to_string(i);
        VersionFirmwareEntry entry;
        entry.version = ini.getInt(section, "Version");
        entry.firmwarePath = firmwarePathOf(settingsFolder, ini.getString(section, "FWName"));
        entry.firmwareType = ini.getString(section, "FWType");
        versions_.push_back(std::move(entry));
    }
}

// Loads `path` by `type`: true also for a type that reads nothing.
bool FirmwareSelection::loadByType(const std::string& type, const fs::path& path, bool& wasZT8, bool& hexRejected) {
    wasZT8 = false;
    hexRejected = false;
    if (equalsNoCase(type, "ZT8")) {
        wasZT8 = true;
        if (!ReadZT8Data(image_, path)) {
            messages_.showMessage(kLoadZT8FailedMessage, kErrorCaption);
            return false;
        }
        return true;
    }
    if (equalsNoCase(type, "HEX")) {
        if (LoadHexFile(image_, path, messages_, ui_.ispTitle) == 0) {
            hexRejected = true;
            return false;
        }
        return true;
    }
    return true;  // any other type: the image keeps its content
}

bool FirmwareSelection::LoadSpecialPidFirmware(const SpecialPidEntry& entry) {
    image_.setChip(entry.chipName);
    if (equalsNoCase(entry.firmwareType, "HEX")) image_.codeSecurity = entry.codeSecurity;
    bool wasZT8 = false, hexRejected = false;
    if (!loadByType(entry.firmwareType, entry.firmwarePath, wasZT8, hexRejected)) {
        if (hexRejected) messages_.showMessage(fillIn(kSpecialHexMessage, {entry.vidText, entry.pidText}), ui_.ispTitle);
        return false;
    }
    // The part of "FWFiles\<FWName>" after its last "\".
    const std::string& name = entry.firmwareName;
    const std::string shown = name.empty() ? entry.firmwarePath.filename().string() : name.substr(name.rfind('\\') + 1);
    labels_.firmwareName = labelText(ui_.fwNameLabel.name, shown);
    image_.checksum = wasZT8 ? ByteChecksum(image_.data(), image_.zt8DataBytes) : image_.ImageChecksum(image_.chipId);
    labels_.checksum = labelText(ui_.checksumLabel.name, hex4(image_.checksum));
    return true;
}

bool FirmwareSelection::LoadVersionFirmware(const VersionFirmwareEntry& entry) {
    bool wasZT8 = false, hexRejected = false;
    if (!loadByType(entry.firmwareType, entry.firmwarePath, wasZT8, hexRejected)) {
        if (hexRejected) messages_.showMessage(fillIn(kVersionHexMessage, {entry.firmwarePath.string()}), ui_.ispTitle);
        return false;
    }
    image_.checksum = wasZT8 ? ByteChecksum(image_.data(), image_.zt8DataBytes) : image_.ImageChecksum(image_.chipId);
    return true;
}

bool FirmwareSelection::SelectBySpecialPid(HidTransport& transport) {
    found_ = {};
    for (const SpecialPidEntry& entry : specialPid_) {
        // The chip of an entry whose device is absent must not become the
        // image's chip: the image still holds another entry's firmware.
        const int chipId = ChipIdByName(entry.chipName);
        const ISP_ChipInfo& row = initialChipRow(chipId);
        transport.set_report_length(row.report_length);
        const auto vid = static_cast<std::uint16_t>(ParseProfileInt(entry.vidText));
        const auto pid = static_cast<std::uint16_t>(ParseProfileInt(entry.pidText));
        if (transport.find_devices(vid, pid, ui_.checkProductString, ui_.productString) > 0) {
            found_ = {vid, pid, false, true};
            return LoadSpecialPidFirmware(entry);
        }
        if (ui_.checkBootLoaderId && transport.find_devices(row.vid, row.pid) > 0) {
            found_ = {row.vid, row.pid, true, true};
            labels_.deviceVersion = labelText(ui_.deviceVerLabel.name, "NULL");
            return LoadSpecialPidFirmware(entry);
        }
    }
    return false;
}

bool FirmwareSelection::SelectByDeviceVersion(bool bootMode, std::uint16_t hidVersion) {
    lastStoreError_.clear();
    if (bootMode) {
        deviceVersion_ = store_.ReadStoredDeviceVersion();
    } else {
        deviceVersion_ = hidVersion >> 8;
        const FileStatus stored = store_.StoreDeviceVersion(deviceVersion_);
        if (!stored) lastStoreError_ = stored.message;
    }
    for (const VersionFirmwareEntry& entry : versions_) {
        if (entry.version == deviceVersion_ && LoadVersionFirmware(entry)) return true;
    }
    return false;
}

}  // namespace isp::config
