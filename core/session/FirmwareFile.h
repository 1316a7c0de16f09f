// Loading a firmware file named on a command line: the type from the file's
// content (FirmwareContent.h) and a given type name, then the reader of that
// type. (The window's Load File has its own rules: LoadFile.h.)
#pragma once

#include <array>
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

// The type of `file` for chip `chip` (a known model), told from its content:
//  - a missing, unreadable or special file stops at Step::Firmware with the
//    system's reason ("FILE: No such file or directory", NotFound;
//    PermissionDenied; "FILE is a directory", InvalidInput; Io);
//  - an ELF or Motorola S-record file stops at Step::Firmware (BadFormat),
//    named, with the command that converts it to Intel HEX, whatever
//    `typeName` says: neither is ever programmed as raw bytes;
//  - Intel HEX content is HEX, a header naming a model is ZT8; for any other
//    content a ".hex" name means HEX (the reader judges it), else BIN;
//    chips of image kind 0 take ZT8 files only, so there it is ZT8.
// `typeName` ("hex", "bin" or "zt8", any letter case; empty: by the content)
// overrides that, except that it may not call Intel HEX text raw bytes or
// the other way round. The type must fit the chip: ZT8 for chips of image
// kind 0, HEX or BIN for the others. Those faults stop at Step::FirmwareType
// (InvalidInput); a message about `typeName` starts with "type ".
StepResult<FirmwareType> firmwareFileType(std::string_view chip, std::string_view typeName, const std::string& file);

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
    // The version stamp the chip's procedure compares with the device's
    // version, where it has one (not on the 32-bit chips of kind 9).
    std::optional<std::size_t> stampOffset;  // first image byte of the 4
    std::array<std::uint8_t, 4> stamp{};
    bool stampRefused = false;  // no device of the chip takes this stamp: `program` would stop at it
    std::array<std::uint8_t, 2> chipVersion{};  // the version bytes 0 and 1 its boot loader reports
};

// Loads `file` for `chip` as the updater would and describes the image;
// with `dumpPath`, also writes the whole image as loaded to that file
// (complete or not at all). Steps: Chip, FirmwareType, Firmware, Dump.
StepResult<FirmwareFileInfo> InspectFirmwareFile(std::string_view chip, std::string_view typeName,
                                                 const std::string& file, const std::filesystem::path& dumpPath,
                                                 MessageSink& messages);

}  // namespace isp::session
