// `isptool-cli program`: one firmware update, end to end. Loads the firmware
// for the chip, finds the device the way the updater does (the product's own
// VID/PID when given, then the chip's boot-loader identity), packs the
// password, and runs the chip's programming procedure on a worker thread.
//
// Output: stage and progress on stdout (a bar on a terminal, plain lines
// otherwise, nothing with --quiet); the engine's log lines on stderr with
// --verbose; failure texts on stderr (the engine's report mode 1, "standard
// output", lands there); last, "Program successfully" or "Program fail" on
// stdout. The device node used is printed before the run ("device: PATH",
// on stderr with --quiet);
// when several match and --path names none, the run stops and lists them
// (exit 2).
//
// The X'tal question: answered Yes by --yes; else asked on the terminal when
// stdin is one; else answered No (the run stops).
//
// Without --file the program runs the product embedded in its own file (an
// updater built by isptool-pack), as the window's Start does: its firmware,
// chip, password, IDs and code security, and the special-PID and
// device-version lists of its settings package. --rolling-code stamps the
// rolling value of the firmware file's companion settings and advances it
// after a success; --record FILE appends one line per run (and, with a
// rolling value, a "started" line before the device is programmed), flushed before
// the result is printed.
//
// A closed stdout (`| head`) does not stop the run: it goes on to its end and
// its record line, the rest of the output is lost (said on stderr at the
// end), and the exit code is the run's.
//
// Ctrl-C, SIGTERM or SIGHUP: the run stops after the transfer in flight, its
// record line says "interrupted", and the program exits 130, 143 or 129; a
// second one ends it at once, unless it came together with the first
// (apps/cli/Interrupt.h).
//
// Exit codes (apps/common/ExitCodes.h): 0 success; 1 programming failed, or
// the firmware file was refused for its content (also: the device was
// programmed but its record line or the rolling-code advance could not be
// written); 2 usage or input error (bad password, a firmware file that is
// missing or unreadable, a record file that cannot be written, bad option);
// 3 no device found; 129, 130, 143 interrupted by SIGHUP, SIGINT, SIGTERM.
//
// Several units at once: --all (every device the search finds) or --path
// given more than once (those nodes); not both (exit 2). Each unit runs on
// its own worker with its own transport, which follows the unit by its USB
// port through its restart; its rolling value is reserved as its run starts
// and its record line ends with its port. Progress: one line per unit on a
// terminal, lines prefixed by the unit's path otherwise. Then one summary
// line per unit ("PATH at port P: Program successfully" or "...: Program
// fail: why") and "N of M units programmed". Exit 0 only when every unit
// succeeded; 1 when any failed; 3 when none of the named units was found; a
// fault before any unit (bad input, no device at all) as for one unit;
// 129, 130, 143 when a signal stopped a unit. The X'tal question is never
// asked on the terminal then: --yes answers Yes for every unit, else No.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "apps/cli/CliContext.h"
#include "apps/cli/Commands.h"
#include "apps/cli/ExitCodes.h"
#include "apps/cli/Interrupt.h"
#include "apps/cli/Output.h"
#include "apps/cli/ProgressPrinter.h"
#include "apps/cli/TerminalSink.h"
#include "apps/common/Realtime.h"
#include "core/base/Text.h"
#include "core/chips/ChipTable.h"
#include "core/engine/procedures/Procedures.h"
#include "core/image/FirmwareImage.h"
#include "core/session/GangSession.h"
#include "core/session/UpdateSession.h"
#include "apps/cli/GangProgress.h"

namespace isp::cli {

namespace {

struct ProgramOptions {
    std::string chip;
    std::string file;
    std::string type;
    std::string password;
    int security = 0;
    std::string bootCmd;
    std::string vid, pid;
    std::vector<std::string> paths;
    bool all = false;
    bool yes = false;
    bool quiet = false;
    bool verbose = false;
    bool virtualTime = false;
    // How soon after the first signal another is part of its request; tests
    // set 0 (every later one is a second request) or a long window.
    int sameStopRequestMs = static_cast<int>(kSameStopRequestWindow.count());
    bool json = false;
    DeviceOptions device;
    bool rollingCode = false;
    std::string record;
    // Given on the command line (they override an embedded product's values).
    bool passwordGiven = false;
    bool securityGiven = false;
    bool bootCmdGiven = false;
};

// A --password for a chip whose procedure sends none would be a silent no-op:
// say so (a note; the run goes on).
void notePasswordWithoutEffect(const ProgramOptions& o, const std::string& chip) {
    if (!o.passwordGiven || chip.empty()) return;
    const std::optional<int> row = findChipByName(chip);
    if (!row || procedureSendsPassword(initialChipRow(*row).procedure_kind)) return;
    printErr("--password has no effect on " + chip + ": its update procedure sends no password");
}

bool gResultWritten = false;

// The last event of a run with --json.
ExitCode resultEvent(ExitCode code, const session::UpdateOutcome& outcome, bool interrupted) {
    gResultWritten = true;
    JsonObject event;
    event.add("event", "result").add("ok", code == kExitOk).add("exit", static_cast<int>(code));
    if (code == kExitOk || (outcome.succeeded && !interrupted)) {
        event.add("text", kSuccessText);
    } else if (outcome.ran || outcome.failedRun()) {
        event.add("text", interrupted ? std::string_view("interrupted") : kFailText);
    } else {
        event.addNull("text");
    }
    event.add("interrupted", interrupted);
    if (outcome.device) {
        event.add("path", outcome.device->path);
    } else {
        event.addNull("path");
    }
    if (!outcome.chipName.empty()) event.add("chip", outcome.chipName);
    if (outcome.ran) event.add("seconds", static_cast<double>(outcome.runMicros) / 1e6);
    if (outcome.succeeded) event.add("bytes", static_cast<long long>(outcome.programmedBytes));
    if (!outcome.rollingValue.empty()) event.add("rolling_value", outcome.rollingValue);
    output::line(event);
    return code;
}

// A unit's result in words: "Program successfully" or "Program fail", and why.
std::string unitResultText(const session::GangUnitOutcome& unit, bool interrupted) {
    const session::UpdateOutcome& outcome = unit.outcome;
    if (unit.succeeded()) {
        std::string text(kSuccessText);
        if (!outcome.rollingValue.empty()) text += " (rolling value " + outcome.rollingValue + ")";
        return text;
    }
    std::string why;
    if (outcome.stopped) {
        why = outcome.stopped->error.message;
    } else if (outcome.interrupted || (interrupted && !outcome.succeeded)) {
        why = "interrupted";
    } else if (outcome.succeeded) {
        why = !outcome.record ? outcome.record.error().message : outcome.advance.error().message;
    } else if (outcome.passwordRefused) {
        why = "the device refused the password";
    } else if (outcome.transferFailure) {
        why = outcome.transferFailure->message;
    }
    std::string text(outcome.succeeded ? std::string("programmed, but ") : std::string(kFailText));
    if (!why.empty()) text += (outcome.succeeded ? "" : ": ") + why;
    if (!outcome.rollingValue.empty()) text += " (rolling value " + outcome.rollingValue + ")";
    return text;
}

// Several units at once (--all, or more than one --path): one run per unit,
// side by side; a summary line per unit, then the count.
ExitCode runGangProgram(const ProgramOptions& o, session::UpdateRequest& request, CliContext& context,
                        const session::OpenDevices& openDevices) {
    GangBoard board(o.quiet, o.verbose, o.yes, context.clock());
    session::GangRequest gang;
    if (!o.all) gang.paths = o.paths;
    const InterruptGuard interrupt{std::chrono::milliseconds(o.sameStopRequestMs)};
    request.stop = &interrupt.stop();
    gang.unit = request;
    TerminalSink sink(o.yes);
    const session::GangOutcome outcome = session::runGang(
        gang, sink, openDevices, [&](const session::GangUnit& unit) {
            board.addUnit(unit.path);
            session::GangUnitIo io;
            io.messages = &board.messages(unit.index);
            io.listener = &board.listener(unit.index);
            io.onDevice = [&board, index = unit.index, port = unit.port](const session::TargetDevice& device,
                                                                         const std::string& chip) {
                if (output::json()) {
                    output::line(JsonObject()
                                     .add("event", "device")
                                     .add("path", device.path)
                                     .add("port", port)
                                     .add("vid", usbIdText(device.vid, device.pid).substr(0, 4))
                                     .add("pid", usbIdText(device.vid, device.pid).substr(5))
                                     .add("mode", device.bootMode ? "boot loader" : "user mode"));
                }
                if (const std::optional<int> row = findChipByName(chip)) {
                    const ISP_ChipInfo& info = initialChipRow(*row);
                    board.setProgramBytes(index, static_cast<std::int64_t>(info.param->frame_count) *
                                                     info.report_length);
                }
            };
            return io;
        });
    board.finish();
    const bool interrupted = interrupt.signal() != 0;

    if (outcome.stopped) {
        session::UpdateOutcome stopped;
        stopped.stopped = outcome.stopped;
        stopped.searched = outcome.searched;
        stopped.chipName = outcome.chipName;
        if (interrupted) {
            reportInterrupted(stopped);
            const auto code = static_cast<ExitCode>(exitCodeOfSignal(interrupt.signal()));
            return output::json() ? resultEvent(code, stopped, true) : code;
        }
        UpdateWording wording;
        wording.base.typeGiven = !o.type.empty();
        wording.base.context = &context;
        wording.quiet = o.quiet;
        const ExitCode code = reportUpdate(stopped, wording);
        return output::json() ? resultEvent(code, stopped, false) : code;
    }

    int programmed = 0;
    bool allAbsent = true;
    for (const session::GangUnitOutcome& unit : outcome.units) {
        if (unit.succeeded()) ++programmed;
        const bool absent = unit.outcome.stopped && unit.outcome.stopped->step == session::Step::Search &&
                            unit.outcome.stopped->error.code == ErrorCode::NoDevice;
        allAbsent = allAbsent && absent;
        const std::string text = unitResultText(unit, interrupted);
        if (output::json()) {
            JsonObject event;
            event.add("event", "unit").add("path", unit.unit.path).add("port", unit.unit.port);
            event.add("ok", unit.succeeded()).add("text", text);
            if (!unit.outcome.chipName.empty()) event.add("chip", unit.outcome.chipName);
            if (unit.outcome.ran) event.add("seconds", static_cast<double>(unit.outcome.runMicros) / 1e6);
            if (unit.outcome.succeeded) event.add("bytes", static_cast<long long>(unit.outcome.programmedBytes));
            if (!unit.outcome.rollingValue.empty()) event.add("rolling_value", unit.outcome.rollingValue);
            output::line(event);
        } else {
            std::printf("%s%s%s: %s\n", unit.unit.path.c_str(), unit.unit.port.empty() ? "" : " at port ",
                        unit.unit.port.c_str(), text.c_str());
        }
    }
    const int total = static_cast<int>(outcome.units.size());
    ExitCode code = programmed == total ? kExitOk : allAbsent ? kExitNoDevice : kExitFailed;
    if (interrupted && programmed < total) code = static_cast<ExitCode>(exitCodeOfSignal(interrupt.signal()));
    if (output::json()) {
        gResultWritten = true;
        output::line(JsonObject()
                         .add("event", "result")
                         .add("ok", code == kExitOk)
                         .add("exit", static_cast<int>(code))
                         .add("text", code == kExitOk ? kSuccessText : kFailText)
                         .add("interrupted", interrupted)
                         .addNull("path")
                         .add("units", total)
                         .add("programmed", programmed));
    } else {
        std::printf("%d of %d units programmed\n", programmed, total);
        std::fflush(stdout);
    }
    return code;
}

ExitCode runProgram(const ProgramOptions& o) {
    if (o.all && !o.paths.empty()) {
        return usageError("--all and --path do not go together: --all takes every device found, --path names them");
    }
    if (o.file.empty() && o.rollingCode) {
        return usageError("--rolling-code needs --file: an embedded product never stamps one");
    }
    if (!o.file.empty() && o.chip.empty()) return usageError("--file needs --chip");
    // Without a file the embedded product runs, for its own chip: a --chip or
    // --type there would change nothing, so it is refused rather than ignored.
    if (o.file.empty() && !o.chip.empty()) {
        return usageError("--chip goes with --file: without a file the product embedded in this program is "
                          "programmed, for its own chip");
    }
    if (o.file.empty() && !o.type.empty()) return usageError("--type goes with --file");
    session::UpdateRequest request;
    request.chipName = o.chip;
    request.firmwareFile = o.file;
    request.firmwareType = o.type;
    if (o.passwordGiven) request.password = o.password;
    if (o.securityGiven) request.securityLevel = o.security;
    if (o.bootCmdGiven) request.bootCommand = o.bootCmd;
    request.vidText = o.vid;
    request.pidText = o.pid;
    request.rollingCode = o.rollingCode;
    request.recordFile = o.record;
    request.devicePath = o.paths.empty() ? std::string() : o.paths.front();
    request.refuseSeveral = true;
    ProgressPrinter* progress = nullptr;  // set below, before the run
    request.onDevice = [quiet = o.quiet, &progress](const session::TargetDevice& device, const std::string& chip) {
        printDevice(device, quiet);
        // The parameter block the chip starts with; a device's version may choose another.
        if (const std::optional<int> row = findChipByName(chip); row && progress) {
            const ISP_ChipInfo& info = initialChipRow(*row);
            progress->setProgramBytes(static_cast<std::int64_t>(info.param->frame_count) * info.report_length);
        }
    };
    request.title = "isptool-cli";
    const bool gang = o.all || o.paths.size() > 1;
    request.onWorkerStart = [verbose = o.verbose] {
        // A preempted or late-woken worker lengthens every wait of the run:
        // the real-time class and locked memory where granted, else a raised
        // priority. -v says what this station gave.
        const apps::WorkerRealtime got = apps::prepareWorkerThread();
        if (!verbose) return;
        for (const std::string& line : {got.scheduling, got.memory}) {
            if (output::json()) {
                output::message("tool", line);
            } else {
                std::fprintf(stderr, "%s\n", line.c_str());
            }
        }
    };

    // Virtual time: the simulated device's waits pass at once (tests of every row).
    VirtualClock virtualClock;
    CliContext context(o.virtualTime ? static_cast<Clock&>(virtualClock) : systemClock());
    const session::OpenDevices devices = context.opener(o.device);
    const session::OpenDevices openDevices = [&]() -> Result<HidTransport*> {
        if (o.virtualTime && o.device.simulate.empty()) return fail(ErrorCode::InvalidInput, "--virtual-time needs --simulate");
        return devices();
    };

    notePasswordWithoutEffect(o, o.chip);
    if (gang) return runGangProgram(o, request, context, openDevices);
    ProgressPrinter printer(o.quiet, o.verbose, context.clock());
    progress = &printer;
    TerminalSink sink(o.yes, &printer);
    // 1 MiB: on the heap. It must outlive the run (the job points into it).
    auto image = std::make_unique<FirmwareImage>();
    const InterruptGuard interrupt{std::chrono::milliseconds(o.sameStopRequestMs)};
    request.stop = &interrupt.stop();
    // Returns after the product's temporary folder is gone.
    const session::UpdateOutcome outcome = session::runUpdate(request, *image, sink, printer, openDevices);
    printer.finish();
    // Without --file the chip is the embedded product's, known once it ran.
    if (o.chip.empty()) notePasswordWithoutEffect(o, outcome.chipName);
    if (interrupt.signal() != 0 && !outcome.succeeded) {
        reportInterrupted(outcome);
        const auto code = static_cast<ExitCode>(exitCodeOfSignal(interrupt.signal()));
        return output::json() ? resultEvent(code, outcome, true) : code;
    }

    UpdateWording wording;
    wording.base.typeGiven = !o.type.empty();
    wording.base.context = &context;
    wording.verbose = o.verbose;
    wording.quiet = o.quiet;
    wording.rollingCode = o.rollingCode;
    const ExitCode code = reportUpdate(outcome, wording);
    return output::json() ? resultEvent(code, outcome, false) : code;
}

}  // namespace

void addProgramCommand(CLI::App& app, ExitCode& exitCode) {
    auto o = std::make_shared<ProgramOptions>();
    auto* cmd = app.add_subcommand("program", "Update a device's firmware: erase, program, verify");
    chipOption(cmd->add_option("--chip", o->chip, "Chip model (see: isptool-cli chips); needed with --file"));
    cmd->add_option("--file", o->file,
                    "Firmware file: ZT8 for chips of image kind 0, else HEX or BIN; without it, the product "
                    "embedded in this program");
    cmd->add_option("--type", o->type, "File type (hex, bin, zt8); default: told from the content")
        ->check(CLI::IsMember({"hex", "bin", "zt8"}, CLI::ignore_case));
    auto* password = cmd->add_option("--password", o->password, "ISP password, 8 digits (default: the built-in one)");
    auto* security = cmd->add_option("--security", o->security, "Code security level to set, 0..3 (CS0..CS3)")
        ->check(CLI::Range(0, 3));
    auto* bootCmd = cmd->add_option("--boot-cmd", o->bootCmd, "16 hex digits replacing the 8-byte user-mode boot command");
    cmd->add_flag("--rolling-code", o->rollingCode,
                  "Stamp the rolling value of the firmware file's companion .INI and advance it after a success");
    cmd->add_option("--record", o->record, "Production record: append one line per run to this file");
    cmd->add_option("--vid", o->vid, "The product's own vendor ID (user mode), hex");
    cmd->add_option("--pid", o->pid, "The product's own product ID (user mode), hex");
    cmd->add_option("--path", o->paths,
                    "The device node to update (see: isptool-cli devices); needed when several devices match. "
                    "Given more than once: those units at once")
        ->allow_extra_args(false);
    cmd->add_flag("--all", o->all,
                  "Update every device the search finds at once, each on its own worker (not with --path); exit 0 "
                  "only when every unit succeeded, else 1 (3: none of the named units found)");
    cmd->add_flag("-y,--yes", o->yes,
                  "Answer Yes to the X'tal setting question (with several units it is never asked: without --yes "
                  "it is No)");
    cmd->add_flag("-q,--quiet", o->quiet, "No stage or progress output");
    cmd->add_flag("-v,--verbose", o->verbose, "Print the engine's log lines and the run time (stderr)");
    cmd->add_flag("--json", o->json,
                  "Machine-readable output: one JSON object per line for each event (docs/cli-json.md)");
    cmd->add_flag("--virtual-time", o->virtualTime, "With --simulate: let every wait pass at once (for tests)")
        ->group("");
    cmd->add_option("--same-stop-request-ms", o->sameStopRequestMs,
                    "Signals within this many ms of the first are one stop request (for tests)")
        ->check(CLI::NonNegativeNumber)
        ->group("");
    addDeviceOptions(cmd, o->device);
    cmd->callback([o, password, security, bootCmd, &exitCode] {
        o->passwordGiven = password->count() > 0;
        o->securityGiven = security->count() > 0;
        o->bootCmdGiven = bootCmd->count() > 0;
        if (o->json) output::setMode(output::Mode::JsonEvents);
        ignoreClosedOutput();
        exitCode = runProgram(*o);
        // A command line refused before any run still ends with its result.
        if (o->json && !gResultWritten) resultEvent(exitCode, session::UpdateOutcome{}, false);
        // The run's result stays the exit code: an update that went through
        // is not a failure because nobody read how it went.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            printErr("some output was lost: stdout could not be written (closed by its reader?); the exit code is "
                     "the run's");
        }
    });
}

}  // namespace isp::cli
