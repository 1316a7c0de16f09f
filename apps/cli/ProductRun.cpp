#include "apps/cli/ProductRun.h"

#include <cstdio>
#include <ctime>

#include "core/chips/ChipTable.h"
#include "core/link/HidTransport.h"
#include "core/base/MessageSink.h"
#include "core/image/FirmwareImage.h"
#include "core/product/EmbeddedItems.h"
#include "core/files/IniFile.h"
#include "core/production/RollingCode.h"

namespace isp::cli {

namespace {

void printErr(const std::string& text) { std::fprintf(stderr, "isptool-cli: %s\n", text.c_str()); }

}  // namespace

ProductRun::ProductRun(MessageSink& messages)
    : messages_(messages), store_(config::DeviceVersionStore::forThisProgram()) {}

ProductRun::~ProductRun() = default;

bool ProductRun::openEmbedded(FirmwareImage& image) {
    config::EmbeddedItems::Status status{};
    std::string error;
    const config::EmbeddedItems items = config::EmbeddedItems::readSelf(&status, &error);
    if (status == config::EmbeddedItems::Status::NoContainer) {
        printErr("no --file given, and this program carries no product: give --chip and --file, "
                 "or build an updater with isptool-pack");
        return false;
    }
    if (status != config::EmbeddedItems::Status::Ok) {
        printErr(error);
        return false;
    }
    package_ = std::make_unique<config::EmbeddedPackage>(image, messages_, store_);
    if (!package_->ReadEmbeddedPackage(items)) {
        printErr(package_->refusal());
        package_.reset();
        return false;
    }
    if (!package_->unpackError().empty()) {
        printErr("the product's settings package cannot be used (" + package_->unpackError() +
                 "); going on with the built-in settings");
    }
    const auto& selection = package_->selection();
    const bool lists = !selection.specialPidList().empty() || !selection.versionList().empty();
    if (!package_->hasFirmware() && !lists) {
        printErr("the product carries no firmware");
        package_.reset();
        return false;
    }
    if (image.codeSecurity < 0 || image.codeSecurity > 3) {
        printErr("the product's code security level " + std::to_string(image.codeSecurity) + " is not 0, 1, 2 or 3");
        package_.reset();
        return false;
    }
    if (selection.specialPidList().empty() && !findChipByName(image.chipName)) {
        printErr("the product names an unknown chip model \"" + image.chipName + "\"");
        package_.reset();
        return false;
    }
    return true;
}

ProductRun::Search ProductRun::searchSpecialPid(HidTransport& transport, std::uint16_t& vid, std::uint16_t& pid,
                                                bool& bootMode) {
    config::FirmwareSelection& selection = package_->selection();
    if (selection.SelectBySpecialPid(transport)) {
        vid = selection.foundDevice().vid;
        pid = selection.foundDevice().pid;
        bootMode = selection.foundDevice().bootMode;
        return Search::Found;
    }
    // A device was there, but its entry's firmware did not load (the entry's
    // own message said why).
    return selection.foundDevice().present ? Search::LoadFailed : Search::NoDevice;
}

bool ProductRun::selectByVersion(bool bootMode, std::uint16_t hidVersion) {
    config::FirmwareSelection& selection = package_->selection();
    const bool chosen = selection.SelectByDeviceVersion(bootMode, hidVersion);
    if (!selection.lastStoreError().empty()) {
        printErr("cannot remember the device version: " + selection.lastStoreError());
    }
    if (!chosen) {
        printErr("no firmware of the product loads for device version " + std::to_string(selection.deviceVersion()));
    }
    return chosen;
}

bool ProductRun::applyRollingCode(const std::filesystem::path& firmwareFile, FirmwareImage& image) {
    companion_ = config::RollingCode::companionPath(firmwareFile);
    std::error_code ec;
    if (!std::filesystem::exists(companion_, ec)) {
        printErr("--rolling-code: there is no rolling code file " + companion_.string());
        return false;
    }
    rollingLock_ = std::make_unique<config::FolderLock>(companion_);
    if (!rollingLock_->locked()) {
        printErr("--rolling-code: cannot lock the folder of " + companion_.string() + " (" + rollingLock_->error() +
                 "): another station using the same file could stamp the same value");
    }
    config::RollingCodeSettings settings;
    if (!config::RollingCode::CheckRollingCodeSettings(companion_, image, messages_, "isptool-cli", &settings)) {
        printErr("--rolling-code: the settings in " + companion_.string() +
                 " do not fit this firmware (the range must be blank, Count and Step hexadecimal and no wider "
                 "than the range, the range at most 8 bytes and inside the image)");
        return false;
    }
    if (config::RollingCode::parseHex(settings.step).value_or(0) == 0) {
        printErr("--rolling-code: Step in " + companion_.string() + " is 0, so every device would get the same value");
        return false;
    }
    if (record_) {
        std::string error;
        if (const auto line = record_->findSuccessfulRolling(image.chipName, settings.count, &error)) {
            printErr("--rolling-code: the value " + settings.count + " is already in a device (" +
                     record_->path().string() + ", line " + std::to_string(*line) + "); advance Count in " +
                     companion_.string() + " first");
            return false;
        }
        if (!error.empty()) {
            printErr(error);
            return false;
        }
    }
    const config::RollingCode::Applied applied = config::RollingCode::ApplyRollingCode(companion_, image);
    if (!applied.ok) {
        printErr(applied.error);
        return false;
    }
    rollingValue_ = applied.countText;
    return true;
}

bool ProductRun::advanceRollingCode(int chipId) {
    const config::RollingCode::Advanced advanced =
        rollingLock_ && rollingLock_->locked() ? config::RollingCode::AdvanceRollingCodeLocked(companion_, chipId)
                                               : config::RollingCode::AdvanceRollingCode(companion_, chipId);
    rollingLock_.reset();
    if (!advanced.ok) {
        printErr("the device was programmed with rolling value " + rollingValue_ + ", but Count in " +
                 companion_.string() + " could not be advanced (" + advanced.error +
                 "): the next device would get the same value");
        return false;
    }
    return true;
}

void ProductRun::setRecord(const std::filesystem::path& file) { record_.emplace(file); }

bool ProductRun::record(const std::string& device, std::uint16_t vid, std::uint16_t pid, const std::string& chip,
                        std::uint16_t checksum, const std::string& result) {
    if (!record_) return true;
    config::ProductionRecord::Entry entry;
    entry.time = std::time(nullptr);
    entry.device = device;
    entry.vid = vid;
    entry.pid = pid;
    entry.chip = chip;
    entry.checksum = checksum;
    entry.rolling = rollingValue_;
    entry.result = result;
    const config::FileStatus written = record_->append(entry);
    if (!written) printErr(written.message);
    return static_cast<bool>(written);
}

}  // namespace isp::cli
