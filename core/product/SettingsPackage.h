// The unpacked settings package of one run, in a private folder.
//
// The package (a ZIP archive carried as embedded item 4011) is written out
// and unpacked into a folder created for this run only: inside the temporary
// folder ($TMPDIR, else /tmp), with an unpredictable name (mkdtemp) and mode
// 0700. So no other user can plant files or links in it or read it, and two
// runs never share it. Inside:
//   <private>/SettingFiles.zip        the archive as written out
//   <private>/SettingFiles/           what it unpacks to (emptied before each unpack)
//   <private>/SettingFiles/Settings/  the settings folder (UISettings.ini, Image/, FWFiles/)
// RemoveUnpackedSettings (also run by the destructor) deletes the private
// folder and only it, without following any link inside.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "core/files/AtomicFile.h"

namespace isp::config {

class SettingsPackage {
public:
    // `tempRoot` empty: $TMPDIR when it is an absolute path, else /tmp.
    explicit SettingsPackage(std::filesystem::path tempRoot = {});
    ~SettingsPackage();
    SettingsPackage(const SettingsPackage&) = delete;
    SettingsPackage& operator=(const SettingsPackage&) = delete;

    // Writes `zip` out, deletes what an earlier unpack left, and extracts
    // every entry. Fails at the first bad entry (the settings must then not
    // be read) or when the archive cannot be written or opened.
    Status UnpackSettingsPackage(std::span<const std::uint8_t> zip);
    // Deletes the private folder with everything in it; safe to call twice.
    void RemoveUnpackedSettings();

    // Empty until the first unpack creates it.
    const std::filesystem::path& privateFolder() const { return private_; }
    std::filesystem::path archivePath() const { return private_ / "SettingFiles.zip"; }
    std::filesystem::path unpackedFolder() const { return private_ / "SettingFiles"; }
    // "Settings" below the unpacked folder, in whatever letter case the archive uses.
    std::filesystem::path settingsFolder() const;

    static std::filesystem::path defaultTempRoot();

private:
    Status ensurePrivateFolder();

    std::filesystem::path tempRoot_;
    std::filesystem::path private_;
};

}  // namespace isp::config
