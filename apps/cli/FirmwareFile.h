// Loading a firmware file for a chip, shared by `info` and `program`: the
// type from --type or the file name (ZT8 for chips of image kind 0, else
// .hex/.bin, letter case ignored), then the reader of that type. Every
// refusal is explained on stderr: the reader's own message where it shows
// one, a one-line description where it does not.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/MessageSink.h"

namespace isp {
class FirmwareImage;
}

namespace isp::cli {

enum class FileType { Hex, Bin, ZT8 };

const char* fileTypeName(FileType type);

// The readers' message boxes become lines on stderr; questions are answered No.
class StderrMessageSink final : public MessageSink {
public:
    void showMessage(std::string_view text, std::string_view caption) override;
    bool askYesNo(std::string_view text, std::string_view caption) override;
};

// The file type for `chip` (a known model); nullopt, with the reason on
// stderr, when --type does not fit the chip or the name does not tell.
std::optional<FileType> firmwareFileType(const std::string& chip, const std::string& typeOption,
                                         const std::string& file);

// Loads `file` into `image` for `chip` with the reader of `type`. On success
// the image holds the load-time checksum and is marked ready; returns the
// number of bytes stored. nullopt, with the reason on stderr, when the
// reader refused the file.
std::optional<std::uint64_t> loadFirmwareFile(FirmwareImage& image, const std::string& chip, FileType type,
                                              const std::string& file);

}  // namespace isp::cli
