// `isptool-cli info`: loads a firmware file into the image exactly as the
// updater would for the chosen chip, and says what it got.
//
// Output (stdout, one `key: value` per line):
//   file: PATH
//   chip: MODEL (row N, image kind K)
//   format: HEX|BIN|ZT8
//   loaded: N            bytes stored in the image
//   checksum: 0xXXXX     the load-time checksum
//   checksum-bytes: N    bytes the checksum covers, from offset 0
//   fill: 0xFF|0x00|none value of the bytes the load did not write (none: ZT8 keeps them)
// Exit codes: 0 loaded; 1 the reader refused the file (its message, or a
// description when the reader has none, on stderr; no dump is written);
// 2 usage or input error (unknown model, missing or nonexistent file, a file
// type that does not fit the chip, a dump that cannot be written).
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "cli/Commands.h"
#include "engine/ChipTable.h"
#include "engine/MessageSink.h"
#include "image/BinLoader.h"
#include "image/FirmwareImage.h"
#include "image/HexLoader.h"
#include "image/ZT8Reader.h"

namespace isp::cli {

namespace {

// The readers' boxes become lines on stderr.
class StderrMessageSink final : public MessageSink {
public:
    void showMessage(std::string_view text, std::string_view) override {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    }
    bool askYesNo(std::string_view text, std::string_view) override {
        std::fprintf(stderr, "%.*s (answered No)\n", static_cast<int>(text.size()), text.data());
        return false;
    }
};

enum class FileType { Hex, Bin, ZT8 };

const char* typeName(FileType type) {
    switch (type) {
    case FileType::Hex:
        return "HEX";
    case FileType::Bin:
        return "BIN";
    case FileType::ZT8:
        return "ZT8";
    }
    return "?";
}

bool endsWithIgnoringCase(const std::string& text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) {
                          const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
                          return lower(a) == lower(b);
                      });
}

struct InfoOptions {
    std::string chip;
    std::string type;
    std::string file;
    std::string dump;
};

void error(const char* format, const std::string& a, const std::string& b = {}) {
    std::fprintf(stderr, format, a.c_str(), b.c_str());
    std::fputc('\n', stderr);
}

// Writes the whole image to `out` through a temporary file in the same
// folder, so `out` is either the complete image or untouched.
bool dumpImage(const FirmwareImage& image, const std::string& out) {
    std::filesystem::path tmp = out;
    tmp += ".tmp" + std::to_string(std::random_device{}() & 0xFFFFFF);
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        error("cannot write %s: %s", out, std::strerror(errno));
        return false;
    }
    const bool written = std::fwrite(image.data(), 1, FirmwareImage::kSize, f) == FirmwareImage::kSize;
    const int writeErrno = errno;
    const bool closed = std::fclose(f) == 0;
    std::error_code ec;
    if (!written || !closed) {
        error("cannot write %s: %s", out, std::strerror(written ? errno : writeErrno));
        std::filesystem::remove(tmp, ec);
        return false;
    }
    std::filesystem::rename(tmp, out, ec);
    if (ec) {
        error("cannot write %s: %s", out, ec.message());
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

ExitCode runInfo(const InfoOptions& options) {
    const std::optional<int> row = findChipByName(options.chip);
    if (!row) {
        error("unknown chip model: %s (isptool-cli chips lists them)", options.chip);
        return kExitUsage;
    }
    const int kind = initialChipRow(*row).image_kind;

    FileType type;
    if (options.type.empty()) {
        if (kind == kImageWords16) {
            type = FileType::ZT8;
        } else if (endsWithIgnoringCase(options.file, ".hex")) {
            type = FileType::Hex;
        } else if (endsWithIgnoringCase(options.file, ".bin")) {
            type = FileType::Bin;
        } else {
            error("cannot tell the type of %s from its name: give --type hex or --type bin", options.file);
            return kExitUsage;
        }
    } else {
        std::string name = options.type;  // the option's check ignores letter case
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        type = name == "zt8" ? FileType::ZT8 : name == "hex" ? FileType::Hex : FileType::Bin;
        if ((type == FileType::ZT8) != (kind == kImageWords16)) {
            error("--type %s does not fit %s: chips of image kind 0 take ZT8 files, the others HEX or BIN files",
                  options.type, options.chip + " (image kind " + std::to_string(kind) + ")");
            return kExitUsage;
        }
    }

    // The image is 1 MiB: keep it off the stack.
    auto image = std::make_unique<FirmwareImage>();
    image->setChip(options.chip);
    StderrMessageSink messages;
    std::uint64_t loaded = 0;

    if (type == FileType::ZT8) {
        const ZT8LoadResult result = LoadZT8Interactive(*image, options.file, messages);
        using Status = ZT8LoadResult::Status;
        if (result.status == Status::NotForChip) {
            error("%s: the ZT8 header does not name %s", options.file, options.chip);
        } else if (result.status == Status::TooShort) {
            error("%s: %s", options.file, "a ZT8 file must be longer than its 256-byte header");
        }
        if (!result) return kExitFailed;
        loaded = result.dataBytes;
    } else {
        if (type == FileType::Hex) {
            const HexLoadResult result = ReadHexFile(*image, options.file, messages);
            using Status = HexLoadResult::Status;
            switch (result.status) {
            case Status::CannotOpen:
                error("%s: %s", options.file, "cannot open the file");
                break;
            case Status::ReadError:
                error("%s: %s", options.file, "read error");
                break;
            case Status::OutOfRange: {
                char text[128];
                std::snprintf(text, sizeof text, "line %d: data at 0x%llX reaches past the 1 MiB image",
                              result.lineNumber, static_cast<unsigned long long>(result.faultAddress));
                error("%s: %s", options.file, text);
                break;
            }
            case Status::NoData:
                error("%s: %s", options.file, "no data record in the file");
                break;
            default:
                break;  // the reader has shown its own message, or all is well
            }
            if (!result) return kExitFailed;
            loaded = result.storedBytes;
        } else {
            const BinLoadResult result = ReadBinFile(*image, options.file);
            using Status = BinLoadResult::Status;
            switch (result.status) {
            case Status::CannotOpen:
                error("%s: %s", options.file, "cannot open the file");
                break;
            case Status::Empty:
                error("%s: %s", options.file, "the file is empty");
                break;
            case Status::TooLong:
                error("%s: %s", options.file, "the file is longer than the 1 MiB image");
                break;
            case Status::ReadError:
                error("%s: %s", options.file, "read error");
                break;
            case Status::Loaded:
                break;
            }
            if (!result) return kExitFailed;
            loaded = result.length;
        }
        image->checksum = image->ImageChecksum(image->chipId);
        image->ready = true;
    }

    if (!options.dump.empty() && !dumpImage(*image, options.dump)) return kExitUsage;

    std::printf("file: %s\n", options.file.c_str());
    std::printf("chip: %s (row %d, image kind %d)\n", options.chip.c_str(), image->chipId, kind);
    std::printf("format: %s\n", typeName(type));
    std::printf("loaded: %llu\n", static_cast<unsigned long long>(loaded));
    std::printf("checksum: 0x%04X\n", static_cast<unsigned>(image->checksum));
    std::printf("checksum-bytes: %zu\n", image->ChecksumLength(image->chipId));
    if (type == FileType::ZT8) {
        std::printf("fill: none\n");
    } else {
        std::printf("fill: 0x%02X\n", static_cast<unsigned>(FirmwareImage::FillValue(image->chipId)));
    }
    return kExitOk;
}

}  // namespace

void addInfoCommand(CLI::App& app, ExitCode& exitCode) {
    auto* cmd =
        app.add_subcommand("info", "Load a firmware file for a chip as the updater would and describe the image");
    auto options = std::make_shared<InfoOptions>();
    cmd->add_option("--chip", options->chip, "Chip model name (see `isptool-cli chips`)")->required();
    cmd->add_option("--type", options->type,
                    "File type; default: ZT8 for chips of image kind 0, else by the name's .hex or .bin ending")
        ->check(CLI::IsMember({"hex", "bin", "zt8"}, CLI::ignore_case));
    cmd->add_option("--dump-image", options->dump,
                    "Write the whole 1 MiB image, as loaded, to this file (only when the file loaded)");
    cmd->footer("Exit codes: 0 loaded, 1 the reader refused the file, 2 usage or input error.");
    cmd->add_option("file", options->file, "Firmware file")->required()->check(CLI::ExistingFile);
    cmd->callback([options, &exitCode] { exitCode = runInfo(*options); });
}

}  // namespace isp::cli
