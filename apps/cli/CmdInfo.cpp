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
//   stamp: XX XX XX XX at 0xN  the version stamp the device's version is compared with
//                        (not on chips whose procedure compares none); when no
//                        device of the chip takes it, a warning on stderr says so
// Exit codes: 0 loaded; 1 the reader refused the file (its message, or a
// description when the reader has none, on stderr; no dump is written);
// 2 usage or input error (unknown model, a file that is missing, unreadable
// or a folder, a file type that does not fit the chip, a dump that cannot be
// written). `program` gives the same codes for the same file (apps/common/ExitCodes.h).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "apps/cli/CliContext.h"
#include "apps/cli/Commands.h"
#include "apps/cli/ExitCodes.h"
#include "apps/cli/Output.h"
#include "apps/cli/TerminalSink.h"
#include "core/session/FirmwareFile.h"

namespace isp::cli {

namespace {

struct InfoOptions {
    std::string chip;
    std::string type;
    std::string file;
    std::string dump;
    bool json = false;
};

std::string stampText(const std::array<std::uint8_t, 4>& stamp) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X", stamp[0], stamp[1], stamp[2], stamp[3]);
    return text;
}

ExitCode runInfo(const InfoOptions& options) {
    TerminalSink messages;
    const session::StepResult<session::FirmwareFileInfo> info =
        session::InspectFirmwareFile(options.chip, options.type, options.file, options.dump, messages);
    if (!info) {
        Wording wording;
        wording.typeGiven = !options.type.empty();
        const ExitCode code = reportStop(info.error(), wording);
        return output::json() ? output::result("info", code, JsonObject().add("file", options.file)) : code;
    }
    if (output::json()) {
        JsonObject body;
        body.add("file", info->file)
            .add("chip", info->chip)
            .add("row", info->row)
            .add("image_kind", info->imageKind)
            .add("format", session::firmwareTypeName(info->type))
            .add("loaded", static_cast<long long>(info->loadedBytes))
            .add("checksum", static_cast<int>(info->checksum))
            .add("checksum_bytes", static_cast<long long>(info->checksumBytes));
        if (info->fill) {
            body.add("fill", static_cast<int>(*info->fill));
        } else {
            body.addNull("fill");
        }
        if (info->stampOffset) {
            body.add("stamp", stampText(info->stamp))
                .add("stamp_offset", static_cast<long long>(*info->stampOffset))
                .add("stamp_refused", info->stampRefused);
        }
        return output::result("info", kExitOk, body);
    }
    std::printf("file: %s\n", info->file.c_str());
    std::printf("chip: %s (row %d, image kind %d)\n", info->chip.c_str(), info->row, info->imageKind);
    std::printf("format: %s\n", session::firmwareTypeName(info->type));
    std::printf("loaded: %llu\n", static_cast<unsigned long long>(info->loadedBytes));
    std::printf("checksum: 0x%04X\n", static_cast<unsigned>(info->checksum));
    std::printf("checksum-bytes: %zu\n", info->checksumBytes);
    if (info->fill) {
        std::printf("fill: 0x%02X\n", static_cast<unsigned>(*info->fill));
    } else {
        std::printf("fill: none\n");
    }
    if (info->stampOffset) std::printf("stamp: %s at 0x%zX\n", stampText(info->stamp).c_str(), *info->stampOffset);
    if (info->stampRefused) {
        // The file loads, but a device of the chip would stop at it: said
        // here, before a device is touched.
        char text[400];
        std::snprintf(text, sizeof text,
                      "warning: no %s device takes this file: its version stamp (image bytes 0x%zX to 0x%zX) holds "
                      "%s, where the chip's boot loader reports %02X %02X first; program would stop with \"Firmware "
                      "Version in ZT8 file does not match that of USB Device!\"",
                      info->chip.c_str(), *info->stampOffset, *info->stampOffset + 3, stampText(info->stamp).c_str(),
                      info->chipVersion[0], info->chipVersion[1]);
        printErr(text);
    }
    return kExitOk;
}

}  // namespace

void addInfoCommand(CLI::App& app, ExitCode& exitCode) {
    auto* cmd =
        app.add_subcommand("info", "Load a firmware file for a chip as the updater would and describe the image");
    auto options = std::make_shared<InfoOptions>();
    chipOption(cmd->add_option("--chip", options->chip, "Chip model name (see `isptool-cli chips`)"))->required();
    cmd->add_option("--type", options->type,
                    "File type; default: told from the content (Intel HEX, ZT8 header, else BIN)")
        ->check(CLI::IsMember({"hex", "bin", "zt8"}, CLI::ignore_case));
    cmd->add_option("--dump-image", options->dump,
                    "Write the whole 1 MiB image, as loaded, to this file (only when the file loaded)");
    cmd->footer("Exit codes: 0 loaded; 1 the reader refused the file; 2 usage or input error.");
    cmd->add_option("file", options->file, "Firmware file")->required();
    cmd->add_flag("--json", options->json, "Machine-readable output: one JSON object (docs/cli-json.md)");
    cmd->callback([options, &exitCode] {
        if (options->json) output::setMode(output::Mode::JsonResult);
        exitCode = runInfo(*options);
    });
}

}  // namespace isp::cli
