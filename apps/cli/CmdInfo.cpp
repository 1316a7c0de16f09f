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
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "apps/cli/CliContext.h"
#include "apps/cli/Commands.h"
#include "apps/cli/FirmwareFile.h"
#include "core/chips/ChipTable.h"
#include "core/image/FirmwareImage.h"

namespace isp::cli {

namespace {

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
    const std::optional<int> row = chipRowOf(options.chip);
    if (!row) return kExitUsage;
    const int kind = initialChipRow(*row).image_kind;
    const std::optional<FileType> type = firmwareFileType(options.chip, options.type, options.file);
    if (!type) return kExitUsage;

    // The image is 1 MiB: keep it off the stack.
    auto image = std::make_unique<FirmwareImage>();
    const std::optional<std::uint64_t> loaded = loadFirmwareFile(*image, options.chip, *type, options.file);
    if (!loaded) return kExitFailed;

    if (!options.dump.empty() && !dumpImage(*image, options.dump)) return kExitUsage;

    std::printf("file: %s\n", options.file.c_str());
    std::printf("chip: %s (row %d, image kind %d)\n", options.chip.c_str(), image->chipId, kind);
    std::printf("format: %s\n", fileTypeName(*type));
    std::printf("loaded: %llu\n", static_cast<unsigned long long>(*loaded));
    std::printf("checksum: 0x%04X\n", static_cast<unsigned>(image->checksum));
    std::printf("checksum-bytes: %zu\n", image->ChecksumLength(image->chipId));
    if (*type == FileType::ZT8) {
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
