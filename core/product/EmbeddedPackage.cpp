#include "core/product/EmbeddedPackage.h"

#include "core/base/Defaults.h"
#include "core/base/MessageSink.h"

#include <algorithm>
#include <cstring>

#include "core/chips/ChipTable.h"
#include "core/image/FirmwareImage.h"
#include "core/image/ZT8Reader.h"
#include "core/product/EmbeddedItems.h"
#include "core/files/FileLookup.h"
#include "core/files/IniFile.h"

namespace isp::config {

EmbeddedPackage::EmbeddedPackage(FirmwareImage& image, MessageSink& messages, const DeviceVersionStore& store,
                                 std::filesystem::path tempRoot)
    : image_(image), messages_(messages), selection_(image, messages, ui_, store), package_(std::move(tempRoot)) {}

std::size_t EmbeddedPackage::maxEmbeddedBytes(int imageKind) {
    switch (imageKind) {
        case kImageWords16:
            return kMaxKind0Bytes;
        case kImage32Bit:
        case kImageBytes:
            return kMaxImageBytes;
        // A limit of 0 refuses embedded firmware of even one byte for an unlisted kind, while an
        // empty item still passes.
        default:
            return 0;
    }
}

Status EmbeddedPackage::ReadEmbeddedPackage(const EmbeddedItems& items, const EmbeddedPackage* unpackedBy) {
    embeddedMode_ = false;
    image_.setChip(items.ReadEmbeddedText(kItemChipName));
    const int kind = initialChipRow(image_.chipId).image_kind;

    if (const auto* firmware = items.find(kItemFirmware)) {
        const std::size_t limit = maxEmbeddedBytes(kind);
        if (firmware->size() > limit) {
            return fail(ErrorCode::InvalidInput, "the embedded firmware has " + std::to_string(firmware->size()) +
                                                     " bytes; chip " + image_.chipName + " takes at most " +
                                                     std::to_string(limit));
        }
        // On the 8-bit family the item is a ZT8 file's data part. One shorter
        // than the chip's program memory would leave the rest of it, code
        // option included, to whatever the buffer held: the device would be
        // programmed with that and the run would still verify. (A chip the
        // table does not know is refused by the caller, with its name.)
        if (const std::size_t full = ZT8FileBytes(image_.chipId); kind == kImageWords16 &&
            findChipByName(image_.chipName) && firmware->size() + kZT8HeaderBytes < full) {
            return fail(ErrorCode::InvalidInput, "the embedded firmware has " + std::to_string(firmware->size()) +
                                                     " bytes; chip " + image_.chipName + " takes " +
                                                     std::to_string(full - kZT8HeaderBytes) +
                                                     ", its whole program memory");
        }
        // Copied verbatim, without a fill: the rest of the buffer keeps its content.
        std::copy(firmware->begin(), firmware->end(), image_.data());
        if (kind == kImageWords16) image_.zt8DataBytes = firmware->size();
        hasFirmware_ = true;
    }
    if (const auto* security = items.find(kItemCodeSecurity); security && !security->empty()) {
        image_.codeSecurity = (*security)[0];
    }
    password_ = items.ReadEmbeddedText(kItemPassword);
    if (password_.empty()) password_ = std::string(defaults::kPassword);
    vidText_ = items.ReadEmbeddedText(kItemVid);
    if (vidText_.empty()) vidText_ = kDefaultVid;
    pidText_ = items.ReadEmbeddedText(kItemPid);
    if (pidText_.empty()) pidText_ = kDefaultPid;

    if (unpackedBy) {
        if (unpackedBy->settingsRead_) readSettings(unpackedBy->package_.settingsFolder());
    } else if (Status unpacked = UnpackSettingsPackage(items); !unpacked) {
        messages_.note("the product's settings package cannot be used (" + unpacked.error().message +
                       "); going on with the built-in settings");
    }

    firmwareFileName_ = items.ReadEmbeddedText(kItemFirmwareName);
    checksumText_ = items.ReadEmbeddedText(kItemChecksumText);
    if (selection_.specialPidList().empty()) {
        selection_.labels().firmwareName = FirmwareSelection::labelText(ui_.fwNameLabel.name, firmwareFileName_);
        selection_.labels().checksum = ui_.checksumLabel.name + " : 0x" + checksumText_;
    }
    image_.ready = true;
    embeddedMode_ = true;
    return {};
}

Status EmbeddedPackage::UnpackSettingsPackage(const EmbeddedItems& items) {
    const auto* zip = items.find(kItemSettingsPackage);
    // A missing item counts as success, but settingsRead_ stays false, so a unit sharing this
    // package skips the settings too.
    if (!zip) return {};
    if (Status unpacked = package_.UnpackSettingsPackage(*zip); !unpacked) return unpacked;
    readSettings(package_.settingsFolder());
    return {};
}

void EmbeddedPackage::readSettings(const std::filesystem::path& folder) {
    const auto file = findPathIgnoreCase(folder, UiSettings::kFileName);
    // A missing or unloadable ini file becomes an empty one, and the folder still counts as read.
    const IniFile ini = file ? IniFile::load(*file).value_or(IniFile()) : IniFile();
    // Must precede the lists: selection_ refers to ui_ and takes message captions and label names
    // from it while reading.
    ui_ = UiSettings::read(ini, folder);
    settingsRead_ = true;
    selection_.ReadSpecialPidList(folder, ini);
    selection_.ReadVersionFirmwareList(folder, ini);
}

}  // namespace isp::config
