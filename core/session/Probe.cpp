/*
 * Checks the typed chip and identity, opens the devices, finds one, moves it into its boot loader
 * if asked, and compares the version read there with the chip table. Bad inputs and an opening
 * failure leave through stopAt with a Step; from then on each outcome, failures included, is a
 * ProbeReport whose end says how far it came. The search, the boot command and the version read
 * share one transport, and the TransferWatch set up before them supplies the cause of a failed
 * transfer.
 */
#include "core/session/Probe.h"

#include "core/base/Clock.h"
#include "core/chips/ChipTable.h"
#include "core/engine/procedures/Procedures.h"
#include "core/engine/procedures/Failures.h"
#include "core/link/HidTransport.h"
#include "core/protocol/ISP_Command.h"
#include "core/session/DeviceInfo.h"
#include "core/session/Inputs.h"
#include "core/link/TransferWatch.h"

namespace isp::session {

namespace {

// The boot loader's version bytes (and, on the 64-byte family, the second
// word with the security marking), read with the command set of the row.
CommandResult readBootVersion(ISP_Command& cmd, const ISP_ChipInfo& row, std::array<std::uint8_t, 4>& version,
                              std::array<std::uint8_t, 4>& second, CommandName& name) {
    // name is set before each command, so on failure the caller words its text for the command
    // that failed. Kind 6 has to get through enterIspMode first, and second is filled for kind 9
    // only.
    switch (row.procedure_kind) {
        case 6: {
            name = CommandName::EnterIspMode2x;
            const CommandResult r = cmd.enterIspMode();
            if (r != RETURN_OK) return r;
            name = CommandName::GetVersion;
            return cmd.getVersion2x(version.data());
        }
        case 9:
            name = CommandName::GetVersion;
            return cmd.getVersion64(version.data(), second.data());
        default:
            name = CommandName::GetVersion;
            return cmd.getVersion(version.data());
    }
}

// The engine's text for a version this row does not program; empty when it does.
std::string versionProblem(ChipTable& table, int r, const std::array<std::uint8_t, 4>& version,
                           const std::array<std::uint8_t, 4>& second) {
    const ISP_ChipInfo& row = table.row(r);
    if (version[0] != row.version0 || version[1] != row.version1) return std::string(reports::kNotForThisChip.text);
    if (row.procedure_kind == 9) {
        // Kind 9 must match in all four bytes, the last against the row's variant; other kinds
        // hand bytes 2 and 3 to the table instead of comparing them here.
        if (version[2] != row.version2 || version[3] != row.variant) return std::string(reports::kNotForThisChip.text);
        // As the run does: a device at CS3 on a row that refuses it.
        if (kind9RefusesSecurityMarking(r, second)) return std::string(reports::kCs3Refused.text);
        // applyDeviceVersion takes byte 2 as its last argument here, byte 3 on other kinds. Byte 2
        // must also be 0: a row with version2 of 1 and a device answering 1 would pass the
        // comparison above and still end as unsupported.
        if (!table.applyDeviceVersion(r, version[2], version[3], version[2]) || version[2] != 0) {
            return std::string(reports::kUnsupported.text);
        }
        return {};
    }
    // The variant is tested first; when it is refused, applyDeviceVersion is not called at all.
    if (!eightByteEntrySupportsVariant(r, version[3]) || !table.applyDeviceVersion(r, version[2], version[3], version[3])) {
        return std::string(reports::kUnsupported.text);
    }
    return {};
}

}  // namespace

StepResult<ProbeReport> Probe(const ProbeRequest& request, const OpenDevices& openDevices) {
    const Result<int> chip = chipRowOf(request.chipName);
    if (!chip) return stopAt(Step::Chip, chip.error());
    const Result<std::optional<UsbIdentity>> identity = parseIdentity(request.vidText, request.pidText);
    if (!identity) return stopAt(Step::Identity, identity.error());
    const Result<HidTransport*> opened = openDevices();
    if (!opened) return stopAt(Step::Devices, opened.error());
    HidTransport& transport = **opened;

    const int r = *chip;
    ChipTable table;
    ISP_ChipInfo& row = table.row(r);
    ProbeReport report;
    // Filled before the search, so a report that ends without a device still names the chip and
    // its boot-loader identity.
    report.chipName = request.chipName;
    report.row = r;
    report.family = row.family;
    report.procedureKind = row.procedure_kind;
    report.reportLength = row.report_length;
    report.bootLoader = {row.vid, row.pid};

    // The command layer keeps only whether a transfer worked; this says why one did not.
    const TransferWatch watch(transport);
    DeviceSearch search;
    search.chipRow = r;
    search.identity = *identity;
    search.path = request.devicePath;
    search.refuseSeveral = request.refuseSeveral;
    const Result<TargetDevice> found = FindTargetDevice(transport, search);
    if (!found) {
        if (found.error().code == ErrorCode::Ambiguous) {
            report.end = ProbeReport::End::SeveralDevices;
            report.problem = found.error().message;
            return report;
        }
        report.end = ProbeReport::End::NoBootLoader;
        return report;
    }
    if (!found->bootMode) {
        report.user = *found;
        const Result<std::uint16_t> revision = readUserRevision(transport);
        if (revision) {
            report.revision = *revision;
        } else {
            // A missing revision is recorded but does not end the probe; the boot command can
            // still go out.
            report.revisionError = revision.error();
        }
        if (!request.enterBoot) {
            report.end = ProbeReport::End::UserMode;
            return report;
        }
        ISP_Command command(transport, transport.clock());
        // The device restarts as a new node under its boot-loader identity.
        transport.set_reselect_identity(std::make_pair(row.vid, row.pid));
        if (!command.enter_boot(found->vid, found->pid, r, request.bootCommand)) {
            report.end = ProbeReport::End::BootCommandFailed;
            report.failureText = std::string(reports::kBootModeFailed.text);
            report.transferError = watch.lastFailure();
            return report;
        }
        report.bootCommandSent = true;
    }

    ISP_Command command(transport, transport.clock());
    // Taken from the row, not from found: after a boot command, found still holds the identity the
    // device had while running its firmware.
    command.vid = row.vid;
    command.pid = row.pid;
    CommandName name = CommandName::GetVersion;
    const CommandResult result = readBootVersion(command, row, report.version, report.second, name);
    // Asked before the result is tested, so a CommandFailed report carries the path too.
    transport.device_path(report.bootLoaderPath, 0);
    if (result != RETURN_OK) {
        report.end = ProbeReport::End::CommandFailed;
        report.failureText = commandFailureText(result, name);
        report.transferError = watch.lastFailure();
        return report;
    }
    report.problem = versionProblem(table, r, report.version, report.second);
    if (!report.problem.empty()) {
        report.end = ProbeReport::End::WrongVersion;
        return report;
    }
    report.end = ProbeReport::End::Ok;
    // row refers into table, so these values are read only after versionProblem has let
    // applyDeviceVersion choose the parameter block for the device's version.
    report.paramIndex = row.param_index;
    report.blankChecksum = row.param->blank_checksum;
    report.frameCount = row.param->frame_count;
    return report;
}

}  // namespace isp::session
