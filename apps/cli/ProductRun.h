// The product side of `isptool-cli program`: running from the items embedded
// in the program's own file (a product's updater built by isptool-pack),
// the firmware lists of its settings package, the rolling code of a firmware
// file, and the production record.
//
// Every function prints its own reason to stderr when it fails; the caller
// only maps the result to an exit code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/files/AtomicFile.h"
#include "core/product/DeviceVersionStore.h"
#include "core/product/EmbeddedPackage.h"
#include "core/production/ProductionRecord.h"

namespace isp {
class FirmwareImage;
class HidTransport;
class MessageSink;
}  // namespace isp

namespace isp::cli {

class ProductRun {
public:
    explicit ProductRun(MessageSink& messages);
    ~ProductRun();

    // --- the embedded product -------------------------------------------
    // Reads this program's items into `image` (firmware, chip, code
    // security) and unpacks and reads its settings package. False when the
    // program carries no product, a damaged one, or one that cannot work.
    bool openEmbedded(FirmwareImage& image);
    bool embedded() const { return package_ != nullptr; }
    const config::EmbeddedPackage& package() const { return *package_; }
    const config::UiSettings& ui() const { return package_->ui(); }

    bool hasSpecialPid() const { return embedded() && !package_->selection().specialPidList().empty(); }
    bool hasVersionList() const { return embedded() && !package_->selection().versionList().empty(); }

    enum class Search { Found, NoDevice, LoadFailed };
    // The special-PID search: the first entry whose device is present loads
    // its firmware and sets the image's chip.
    Search searchSpecialPid(HidTransport& transport, std::uint16_t& vid, std::uint16_t& pid, bool& bootMode);
    // The device-version choice at the start of a run; false: no firmware
    // for this device, the run must not start.
    bool selectByVersion(bool bootMode, std::uint16_t hidVersion);

    // --- rolling code (a firmware file's companion settings) ----------------
    // Checks the companion file of `firmwareFile` against the loaded image,
    // refuses a value the production record already shows in a device, and
    // stamps the value into the image. From here to the advance (or the end
    // of this object) the companion's folder stays locked, so two stations
    // sharing the file never stamp the same value.
    bool applyRollingCode(const std::filesystem::path& firmwareFile, FirmwareImage& image);
    const std::string& rollingValue() const { return rollingValue_; }
    // After a successful run: Count := Count + Step.
    bool advanceRollingCode(int chipId);

    // --- production record ----------------------------------------------
    void setRecord(const std::filesystem::path& file);
    bool recording() const { return record_.has_value(); }
    // Appends the run's line (flushed to the disk).
    bool record(const std::string& device, std::uint16_t vid, std::uint16_t pid, const std::string& chip,
                std::uint16_t checksum, const std::string& result);

private:
    MessageSink& messages_;
    config::DeviceVersionStore store_;
    std::unique_ptr<config::EmbeddedPackage> package_;
    std::filesystem::path companion_;
    std::unique_ptr<config::FolderLock> rollingLock_;
    std::string rollingValue_;
    std::optional<config::ProductionRecord> record_;
};

}  // namespace isp::cli
