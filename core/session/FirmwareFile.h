// Loading a firmware file named on a command line: the type from a given
// type name or from the file name (ZT8 for chips of image kind 0, else by a
// ".hex" or ".bin" ending, letter case ignored), then the reader of that
// type. (The window's Load File has its own rules: LoadFile.h.)
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/Result.h"
#include "core/session/Step.h"

namespace isp {
class FirmwareImage;
class MessageSink;
}  // namespace isp

namespace isp::session {

enum class FirmwareType { Hex, Bin, ZT8 };

// "HEX", "BIN", "ZT8".
const char* firmwareTypeName(FirmwareType type);

// The type of `file` for chip `chip` (a known model). `typeName` ("hex",
// "bin" or "zt8", any letter case; empty: tell by the name) must fit the
// chip: ZT8 for chips of image kind 0, HEX or BIN for the others.
// InvalidInput "cannot tell the type of FILE from its name" or "type NAME
// does not fit CHIP (image kind K): ...".
Result<FirmwareType> firmwareFileType(std::string_view chip, std::string_view typeName, const std::string& file);

struct LoadedFirmware {
    FirmwareType type = FirmwareType::Hex;
    std::uint64_t bytes = 0;  // bytes the reader stored in the image
};

// Loads `file` into `image` for `chip` with the reader of `type`. On success
// the image holds the load-time checksum and is ready. A refused file fails
// at Step::Firmware: `told` when the reader has shown its own message
// through `messages`, else with a message "FILE: why".
StepResult<LoadedFirmware> loadFirmwareFile(FirmwareImage& image, std::string_view chip, FirmwareType type,
                                            const std::string& file, MessageSink& messages);

// What `isptool-cli info` shows of a loaded file.
struct FirmwareFileInfo {
    std::string file;
    std::string chip;
    int row = 0;
    int imageKind = 0;
    FirmwareType type = FirmwareType::Hex;
    std::uint64_t loadedBytes = 0;
    std::uint16_t checksum = 0;      // the load-time checksum
    std::size_t checksumBytes = 0;   // bytes it covers, from offset 0
    std::optional<std::uint8_t> fill;  // value of the bytes the load did not write; none: ZT8 keeps them
};

// Loads `file` for `chip` as the updater would and describes the image;
// with `dumpPath`, also writes the whole image as loaded to that file
// (complete or not at all). Steps: Chip, FirmwareType, Firmware, Dump.
StepResult<FirmwareFileInfo> InspectFirmwareFile(std::string_view chip, std::string_view typeName,
                                                 const std::string& file, const std::filesystem::path& dumpPath,
                                                 MessageSink& messages);

}  // namespace isp::session
