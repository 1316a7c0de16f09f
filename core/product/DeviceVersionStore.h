// DeviceVersion.ini: the device version last read from a device running its
// own firmware, kept across runs so that a device found already waiting in
// its boot loader (an interrupted update) still gets the firmware chosen for
// its version.
//
// Location: beside the program file when that folder is writable (so the
// file travels with a product's updater, as it always did); otherwise in the
// user's state folder, $XDG_STATE_HOME/isptool/ or, without that variable,
// ~/.local/state/isptool/ (created, mode 0700, when first written).
//
// Content: section "DeviceVersion", key "Version", a decimal integer. Writes
// replace the file atomically and keep everything else in it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/files/AtomicFile.h"

namespace isp::config {

class DeviceVersionStore {
public:
    static constexpr const char* kFileName = "DeviceVersion.ini";

    explicit DeviceVersionStore(std::filesystem::path file) : file_(std::move(file)) {}

    // The location rule above. `programFile` is this program's file (empty:
    // /proc/self/exe); `xdgStateHome` and `home` are the environment's values
    // (empty when unset).
    static std::filesystem::path locate(const std::filesystem::path& programFile, const std::string& xdgStateHome,
                                        const std::string& home);
    // locate() with this process's program file and environment.
    static DeviceVersionStore forThisProgram();

    const std::filesystem::path& path() const { return file_; }

    // "Version" of section "DeviceVersion"; 0 when the file or key is missing.
    std::int32_t ReadStoredDeviceVersion() const;
    // Writes `version` as "%d". Creates the state folder when needed.
    Status StoreDeviceVersion(std::int32_t version) const;

private:
    std::filesystem::path file_;
};

// This program's own file, through /proc/self/exe; empty when unknown.
std::filesystem::path thisProgramFile();

}  // namespace isp::config
