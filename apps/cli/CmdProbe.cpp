// `isptool-cli probe`: finds a chip's device the way the updater does (the
// product's own VID/PID when given, then the chip's boot-loader identity),
// reads the boot loader's firmware version and checks it against the chip
// table. It changes nothing on the device, except that --enter-boot sends the
// user-mode boot command first.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "apps/cli/CliContext.h"
#include "apps/cli/Commands.h"
#include "apps/cli/ExitCodes.h"
#include "apps/cli/Output.h"
#include "core/base/Text.h"
#include "core/session/DeviceTexts.h"
#include "core/session/Probe.h"

namespace isp::cli {

namespace {

// Everything the parse fills for one probe. The request goes to the session as it is; the other
// two members stay on the command-line side.
struct ProbeOptions {
    session::ProbeRequest request;
    DeviceOptions device;
    bool json = false;
};

// These words are the "end" values of the JSON object. WrongVersion appears as "refused", not
// under its own name.
const char* endName(session::ProbeReport::End end) {
    using End = session::ProbeReport::End;
    switch (end) {
        case End::UserMode: return "user-mode";
        case End::BootCommandFailed: return "boot-command-failed";
        case End::NoBootLoader: return "no-boot-loader";
        case End::SeveralDevices: return "several-devices";
        case End::CommandFailed: return "command-failed";
        case End::WrongVersion: return "refused";
        case End::Ok: return "ok";
    }
    return "?";
}

// Upper-case bytes separated by single spaces: 0x01, 0xAB gives "01 AB", and n = 0 gives an empty
// string. The caller must make sure that n bytes can be read.
std::string hexBytes(const std::uint8_t* bytes, int n) {
    std::string out;
    // A space, two digits and the terminating zero fill this exactly.
    char two[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, i ? " %02X" : "%02X", bytes[i]);
        out += two;
    }
    return out;
}

// The same facts as the text, as one object; what the text leaves out is null or absent.
ExitCode probeJson(const session::ProbeReport& r, ExitCode code) {
    using End = session::ProbeReport::End;
    JsonObject body;
    body.add("end", endName(r.end))
        .add("chip", r.chipName)
        .add("row", r.row)
        .add("family", r.family)
        .add("procedure_kind", r.procedureKind)
        .add("report_length", r.reportLength);
    // Present only when a user-mode device was found. The revision is left out when it could not
    // be read; boot_command_sent is there either way.
    if (r.user) {
        body.add("user_device", JsonObject()
                                    .add("path", r.user->path)
                                    .add("identity", usbIdText(r.user->vid, r.user->pid))
                                    .add("hid_version", static_cast<int>(r.user->hidVersion)));
        if (r.revision) body.add("firmware_revision", session::revisionText(*r.revision));
        body.add("boot_command_sent", r.bootCommandSent);
    }
    // These three ends come after a boot loader was found, so bootLoaderPath and its identity
    // describe a real device only for them.
    const bool reached = r.end == End::CommandFailed || r.end == End::WrongVersion || r.end == End::Ok;
    // The top-level path names the last device reached: the boot loader if there was one, else the
    // user-mode device, else null. After a boot command the two paths can differ, and user_device
    // keeps the earlier one.
    if (reached) {
        body.add("path", r.bootLoaderPath).add("mode", "boot loader")
            .add("identity", usbIdText(r.bootLoader.first, r.bootLoader.second));
    } else if (r.user) {
        body.add("path", r.user->path).add("mode", "user mode");
    } else {
        body.addNull("path");
    }
    if (!r.failureText.empty()) body.add("failure", r.failureText);
    // The version is reported for these two ends alone; after CommandFailed the fields are absent,
    // not zero. The fourth version byte is repeated as the variant.
    if (r.end == End::WrongVersion || r.end == End::Ok) {
        body.add("firmware_version", hexBytes(r.version.data(), 4)).add("variant", static_cast<int>(r.version[3]));
        // Bytes 2 and 3 of the second reply, the same two that the text form prints.
        if (r.procedureKind == 9) body.add("security_marking", hexBytes(r.second.data() + 2, 2));
        body.add("check", r.end == End::Ok ? std::string("OK") : r.problem);
    }
    // Here "check" holds the explanation of the several matches, as no version was compared.
    if (r.end == End::SeveralDevices) body.add("check", r.problem);
    if (r.end == End::Ok) {
        body.add("parameter_block", r.paramIndex).add("blank_checksum", static_cast<int>(r.blankChecksum))
            .add("frames", r.frameCount);
    }
    return output::result("probe", code, body);
}

// Prints the report in the order the probe went, and returns at the stage where it ended, so later
// fields are not printed unless the probe got that far. The exit code comes from exitCodeOf(r.end)
// in both forms.
ExitCode printProbe(const session::ProbeReport& r, CliContext& context) {
    using End = session::ProbeReport::End;
    if (output::json()) {
        // Messages first (stderr, and the result's "messages"), then the object.
        if (r.revisionError) printErr(r.revisionError->message);
        if (r.transferError) printErr(r.transferError->message);
        if (r.end == End::SeveralDevices) explainSeveral(r.problem);
        if (r.end == End::NoBootLoader) explainNoDevice(context, r.bootLoader, "boot loader");
        return probeJson(r, exitCodeOf(r.end));
    }
    std::printf("chip: %s (row %d, family %s, procedure kind %d, report length %d)\n", r.chipName.c_str(), r.row,
                r.family, r.procedureKind, r.reportLength);
    if (r.user) {
        // The high byte is printed without padding and the low byte as two hex digits: 0x0110
        // gives "V1.10".
        std::printf("device: %s\nmode: user\nidentity: %04X:%04X\nhid version: V%X.%02X\n", r.user->path.c_str(),
                    r.user->vid, r.user->pid, r.user->hidVersion >> 8, r.user->hidVersion & 0xFF);
        // A failed revision read is only a message on stderr; it does not decide the exit code,
        // and printing goes on.
        if (r.revision) {
            std::printf("firmware revision: %s\n", session::revisionText(*r.revision).c_str());
        } else if (r.revisionError) {
            printErr(r.revisionError->message);
        }
        // The probe stopped at the user-mode device, so there is no boot-loader part to print.
        if (r.end == End::UserMode) return exitCodeOf(r.end);
        if (r.end == End::BootCommandFailed) {
            std::printf("%s\n", r.failureText.c_str());
            if (r.transferError) printErr(r.transferError->message);
            return exitCodeOf(r.end);
        }
        std::printf("boot command: sent\n");
    }
    // Both of these ends return before the boot-loader lines, because no single boot loader was
    // settled on.
    if (r.end == End::SeveralDevices) {
        explainSeveral(r.problem);
        return exitCodeOf(r.end);
    }
    if (r.end == End::NoBootLoader) {
        explainNoDevice(context, r.bootLoader, "boot loader");
        return exitCodeOf(r.end);
    }
    std::printf("device: %s\nmode: boot loader\nidentity: %04X:%04X\n", r.bootLoaderPath.c_str(), r.bootLoader.first,
                r.bootLoader.second);
    // Must come before the version lines: with this end the version bytes are not to be shown.
    if (r.end == End::CommandFailed) {
        std::printf("%s\n", r.failureText.c_str());
        if (r.transferError) printErr(r.transferError->message);
        return exitCodeOf(r.end);
    }
    std::printf("firmware version: %02X %02X %02X %02X\n", r.version[0], r.version[1], r.version[2], r.version[3]);
    std::printf("variant: %d\n", r.version[3]);
    if (r.procedureKind == 9) std::printf("security marking: %02X %02X\n", r.second[2], r.second[3]);
    // The version has been printed by now, so the user sees the bytes that the problem text is
    // about. The parameter block below belongs to a passed check only.
    if (r.end == End::WrongVersion) {
        std::printf("check: %s\n", r.problem.c_str());
        return exitCodeOf(r.end);
    }
    std::printf("parameter block: %d (blank checksum 0x%04X, %d frames)\n", r.paramIndex, r.blankChecksum,
                r.frameCount);
    std::printf("check: OK\n");
    return exitCodeOf(r.end);
}

}  // namespace

void addProbeCommand(CLI::App& app, ExitCode& exitCode) {
    auto options = std::make_shared<ProbeOptions>();
    // An alias into the shared options. CLI11 writes through it during the parse, and it stays
    // valid because the callback holds a copy of the shared_ptr.
    session::ProbeRequest& request = options->request;
    // Set here and not by an option, so that each probe from this command asks for it; --path is
    // how the user names one of several devices.
    request.refuseSeveral = true;
    auto* cmd = app.add_subcommand("probe", "Find a chip's device and check its boot loader's firmware version");
    chipOption(cmd->add_option("--chip", request.chipName, "Chip model"))->required();
    cmd->add_option("--vid", request.vidText, "The product's own vendor ID (user mode), hex");
    cmd->add_option("--pid", request.pidText, "The product's own product ID (user mode), hex");
    cmd->add_option("--path", request.devicePath,
                    "The device node to probe (see: isptool-cli devices); needed when several devices match");
    cmd->add_flag("--enter-boot", request.enterBoot, "Send the user-mode boot command to a device in user mode");
    cmd->add_option("--boot-cmd", request.bootCommand, "16 hex digits replacing the 8-byte boot command");
    cmd->add_flag("--json", options->json, "Machine-readable output: one JSON object (docs/cli-json.md)");
    addDeviceOptions(cmd, options->device);
    cmd->callback([options, &exitCode] {
        if (options->json) output::setMode(output::Mode::JsonResult);
        // Lives until the callback ends, since the opener uses it during the probe and printProbe
        // may need it to explain a missing device.
        CliContext context;
        const session::StepResult<session::ProbeReport> report =
            session::Probe(options->request, context.opener(options->device));
        // An error here means that there is no report at all. A probe that ran but failed on the
        // device still gives a report, and its end tells how.
        if (report) {
            exitCode = printProbe(*report, context);
        } else {
            exitCode = reportStop(report.error(), Wording{});
            // The return value is not needed, as exitCode is already set; the call is made for its
            // output, with a null path.
            if (options->json) output::result("probe", exitCode, JsonObject().addNull("path"));
        }
    });
}

}  // namespace isp::cli
