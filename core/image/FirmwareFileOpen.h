// Opening a firmware file for reading. Only a regular file is read: a folder,
// a device such as /dev/zero (which never ends), or a FIFO (which would block
// the opening itself until a writer comes) is refused before a byte is read.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace isp {

struct FirmwareFileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FirmwareFileHandle = std::unique_ptr<std::FILE, FirmwareFileCloser>;

struct OpenedFirmwareFile {
    FirmwareFileHandle file;  // null when refused or not opened
    int error = 0;            // the system's error when the open itself failed
    bool notAFile = false;    // it is there but is no regular file
    std::string reason;       // why not, for a message: "is a folder, not a regular file", ...

    explicit operator bool() const { return file != nullptr; }
};

OpenedFirmwareFile openFirmwareFile(const std::filesystem::path& path);

}  // namespace isp
