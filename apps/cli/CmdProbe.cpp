// `isptool-cli probe`: finds a chip's device the way the updater does (the
// product's own VID/PID when given, then the chip's boot-loader identity),
// reads the boot loader's firmware version and checks it against the chip
// table. It changes nothing on the device, except that --enter-boot sends the
// user-mode boot command first.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>

#include "apps/cli/CliContext.h"
#include "apps/cli/Commands.h"
#include "core/chips/ChipTable.h"
#include "core/protocol/ISP_Command.h"
#include "core/protocol/Protocol.h"
#include "core/engine/procedures/Procedures.h"

namespace isp::cli {

namespace {

// Reads the user-mode firmware's version with the vendor get-version request.
bool readUserVersion(HidTransport& transport, Clock& clock, std::uint16_t& version) {
    std::uint8_t request[64] = {};
    std::memcpy(request, protocol::kUserModeSignature.data(), protocol::kUserModeSignature.size());
    request[7] = protocol::kUserGetVersion;
    if (!transport.write(0, 0, request, sizeof request)) return false;
    clock.spin(10);
    std::uint8_t reply[8] = {};
    if (!transport.read(0, 0, reply, sizeof reply)) return false;
    version = protocol::le16(reply);
    return true;
}

// The boot loader's version bytes (and, on the 64-byte family, the second
// word with the security marking), read with the command set of the row.
CommandResult readBootVersion(ISP_Command& cmd, const ISP_ChipInfo& row, std::uint8_t version[4],
                              std::uint8_t second[4], CommandName& name) {
    switch (row.procedure_kind) {
        case 6: {
            name = CommandName::EnterIspMode2x;
            const CommandResult r = cmd.enterIspMode();
            if (r != RETURN_OK) return r;
            name = CommandName::GetVersion;
            return cmd.getVersion2x(version);
        }
        case 9:
            name = CommandName::GetVersion;
            return cmd.getVersion64(version, second);
        default:
            name = CommandName::GetVersion;
            return cmd.getVersion(version);
    }
}

}  // namespace

void addProbeCommand(CLI::App& app, ExitCode& exitCode) {
    struct Options {
        std::string chip, vid, pid, bootCmd;
        bool enterBoot = false;
        DeviceOptions device;
    };
    auto options = std::make_shared<Options>();
    auto* cmd = app.add_subcommand("probe", "Find a chip's device and check its boot loader's firmware version");
    cmd->add_option("--chip", options->chip, "Chip model")->required();
    cmd->add_option("--vid", options->vid, "The product's own vendor ID (user mode), hex");
    cmd->add_option("--pid", options->pid, "The product's own product ID (user mode), hex");
    cmd->add_flag("--enter-boot", options->enterBoot, "Send the user-mode boot command to a device in user mode");
    cmd->add_option("--boot-cmd", options->bootCmd, "16 hex digits replacing the 8-byte boot command");
    addDeviceOptions(cmd, options->device);
    cmd->callback([options, &exitCode] {
        const std::optional<int> rowIndex = chipRowOf(options->chip);
        std::optional<UsbIdentity> user;
        if (!rowIndex || !parseIdentityOptions(options->vid, options->pid, user)) {
            exitCode = kExitUsage;
            return;
        }
        CliContext context;
        if (!context.open(options->device)) {
            exitCode = kExitUsage;
            return;
        }
        ChipTable table;
        const int r = *rowIndex;
        ISP_ChipInfo& row = table.row(r);
        HidTransport& transport = context.transport();
        transport.set_report_length(row.report_length);
        std::printf("chip: %s (row %d, family %s, procedure kind %d, report length %d)\n", options->chip.c_str(), r,
                    row.family, row.procedure_kind, row.report_length);

        bool bootMode = false;
        if (user && transport.find_devices(user->first, user->second) > 0) {
            std::string path;
            transport.device_path(path, 0);
            std::printf("device: %s\nmode: user\nidentity: %04X:%04X\nhid version: V%X.%02X\n", path.c_str(),
                        user->first, user->second, transport.last_version() >> 8, transport.last_version() & 0xFF);
            std::uint16_t version = 0;
            if (readUserVersion(transport, context.clock(), version)) {
                std::printf("firmware revision: 0x%02X\n", version);
            } else {
                context.explainTransportError();
            }
            if (!options->enterBoot) {
                exitCode = kExitOk;
                return;
            }
            ISP_Command command(transport, context.clock());
            transport.set_reselect_identity(std::make_pair(row.vid, row.pid));
            if (!command.enter_boot(user->first, user->second, r, options->bootCmd)) {
                std::printf("Return Boot Mode Failed!!\n");
                context.explainTransportError();
                exitCode = kExitFailed;
                return;
            }
            std::printf("boot command: sent\n");
            bootMode = true;
        }
        if (!bootMode) {
            if (transport.find_devices(row.vid, row.pid) == 0) {
                context.explainNoDevice(row.vid, row.pid, "boot loader");
                exitCode = kExitNoDevice;
                return;
            }
        }

        ISP_Command command(transport, context.clock());
        command.vid = row.vid;
        command.pid = row.pid;
        std::uint8_t version[4] = {}, second[4] = {};
        CommandName name = CommandName::GetVersion;
        const CommandResult result = readBootVersion(command, row, version, second, name);
        std::string path;
        transport.device_path(path, 0);
        std::printf("device: %s\nmode: boot loader\nidentity: %04X:%04X\n", path.c_str(), row.vid, row.pid);
        if (result != RETURN_OK) {
            std::printf("%s\n", commandFailureText(result, name).c_str());
            context.explainTransportError();
            exitCode = kExitFailed;
            return;
        }
        std::printf("firmware version: %02X %02X %02X %02X\n", version[0], version[1], version[2], version[3]);
        std::printf("variant: %d\n", version[3]);
        if (row.procedure_kind == 9) std::printf("security marking: %02X %02X\n", second[2], second[3]);

        const char* problem = nullptr;
        if (version[0] != row.version0 || version[1] != row.version1) {
            problem = "Firmware Version is not for this chip!!";
        } else if (row.procedure_kind == 9) {
            if (version[2] != row.version2 || version[3] != row.variant) problem = "Firmware Version is not for this chip!!";
            else if (!table.applyDeviceVersion(r, version[2], version[3], version[2]) || version[2] != 0)
                problem = "Firmware Version does not match this chip !!";
        } else if (!eightByteEntrySupportsVariant(r, version[3]) ||
                   !table.applyDeviceVersion(r, version[2], version[3], version[3])) {
            problem = "Firmware Version does not match this chip !!";
        }
        if (problem) {
            std::printf("check: %s\n", problem);
            exitCode = kExitFailed;
            return;
        }
        std::printf("parameter block: %d (blank checksum 0x%04X, %d frames)\n", row.param_index,
                    row.param->blank_checksum, row.param->frame_count);
        std::printf("check: OK\n");
        exitCode = kExitOk;
    });
}

}  // namespace isp::cli
