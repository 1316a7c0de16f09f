// `isptool-cli program`: one firmware update, end to end. Loads the firmware
// for the chip, finds the device the way the updater does (the product's own
// VID/PID when given, then the chip's boot-loader identity), packs the
// password, and runs the chip's programming procedure on a worker thread.
//
// Output: stage and progress on stdout (a bar on a terminal, plain lines
// otherwise, nothing with --quiet); the engine's log lines on stderr with
// --verbose; failure texts on stderr (the engine's report mode 1, "standard
// output", lands there); last, "Program successfully" or "Program fail" on
// stdout.
//
// The X'tal question: answered Yes by --yes; else asked on the terminal when
// stdin is one; else answered No (the run stops).
//
// Without --file the program runs the product embedded in its own file (an
// updater built by isptool-pack), as the window's Start does: its firmware,
// chip, password, IDs and code security, and the special-PID and
// device-version lists of its settings package. --rolling-code stamps the
// rolling value of the firmware file's companion settings and advances it
// after a success; --record FILE appends one line per run, flushed before
// the result is printed.
//
// Exit codes: 0 success; 1 programming failed (also: the device was
// programmed but its record line or the rolling-code advance could not be
// written); 2 usage or input error (bad password, unreadable firmware, bad
// option); 3 no device found.
#include <sys/resource.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "apps/cli/CliContext.h"
#include "apps/cli/Commands.h"
#include "apps/cli/FirmwareFile.h"
#include "apps/cli/ProductRun.h"
#include "core/chips/ChipTable.h"
#include "core/base/Defaults.h"
#include "core/engine/EngineListener.h"
#include "core/engine/ISP_Engine.h"
#include "core/engine/ISP_EngineWorker.h"
#include "core/engine/ISP_Job.h"
#include "core/base/MessageSink.h"
#include "core/engine/Password.h"
#include "core/image/FirmwareImage.h"

namespace isp::cli {

namespace {

struct ProgramOptions {
    std::string chip;
    std::string file;
    std::string type;
    std::string password{defaults::kPassword};
    int security = 0;
    std::string bootCmd;
    std::string vid, pid;
    bool yes = false;
    bool quiet = false;
    bool verbose = false;
    bool virtualTime = false;
    DeviceOptions device;
    bool rollingCode = false;
    std::string record;
    // Given on the command line (they override an embedded product's values).
    bool passwordGiven = false;
    bool securityGiven = false;
    bool bootCmdGiven = false;
};

constexpr const char* kSuccessText = "Program successfully";
// Nice value of the worker thread when the user may raise it (Linux: per thread).
constexpr int kWorkerNice = -10;
constexpr const char* kFailText = "Program fail";

void printErr(std::string_view text) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

// Loads the firmware the way the window's Load File does for the chip: ZT8
// (header must name the model) for chips of image kind 0, else HEX or BIN by
// --type or the file name. False, with the reason on stderr, when it fails.
bool loadFirmware(FirmwareImage& image, const ProgramOptions& o) {
    const std::optional<FileType> type = firmwareFileType(o.chip, o.type, o.file);
    return type && loadFirmwareFile(image, o.chip, *type, o.file);
}

// Shows the run: stage and progress on stdout, log lines (with --verbose) and
// failure texts on stderr. Called on the worker thread, one call at a time.
class ProgressPrinter final : public EngineListener {
public:
    ProgressPrinter(bool quiet, bool verbose) : quiet_(quiet), verbose_(verbose), terminal_(isatty(STDOUT_FILENO)) {}

    void notify(const EngineNotification& n) override {
        std::lock_guard lock(mutex_);
        switch (n.kind) {
            case WM_ISP_STAGE:
                endBar();
                stage_ = n.value == 0 ? "Chip Erasing" : n.value == 1 ? "Programming" : "ISP Program";
                lastTenth_ = -1;
                if (!quiet_ && !terminal_) std::printf("%s\n", stage_.c_str());
                break;
            case WM_ISP_PROGRESS:
                if (!quiet_) showProgress(n.value);
                break;
            case WM_ISP_LOG:
                if (verbose_) {
                    endBar();
                    printErr(n.text);
                }
                break;
            case WM_ISP_ERROR:
            case WM_ISP_DONE:
                endBar();
                break;
        }
        std::fflush(stdout);
    }

    void reportText(std::string_view text) override {
        std::lock_guard lock(mutex_);
        endBar();
        printErr(text);
    }

    // Ends the bar line before the caller prints something of its own.
    void finish() {
        std::lock_guard lock(mutex_);
        endBar();
    }

private:
    void endBar() {
        if (barShown_) std::printf("\n");
        barShown_ = false;
        std::fflush(stdout);
    }

    void showProgress(int value) {
        value = std::clamp(value, 0, 100);
        if (terminal_) {
            constexpr int kWidth = 40;
            const int filled = value * kWidth / 100;
            std::printf("\r%-13s [%s%s] %3d%%", stage_.empty() ? "ISP Program" : stage_.c_str(),
                        std::string(static_cast<std::size_t>(filled), '#').c_str(),
                        std::string(static_cast<std::size_t>(kWidth - filled), '-').c_str(), value);
            barShown_ = true;
            return;
        }
        // Plain lines: one per tenth reached, so a log stays short.
        const int tenth = value / 10;
        if (tenth == lastTenth_) return;
        lastTenth_ = tenth;
        std::printf("%s %d%%\n", stage_.empty() ? "ISP Program" : stage_.c_str(), tenth * 10);
    }

    std::mutex mutex_;
    bool quiet_, verbose_, terminal_;
    bool barShown_ = false;
    std::string stage_;
    int lastTenth_ = -1;
};

// The engine's Yes/No question (X'tal setting) and any box it shows.
class TerminalSink final : public MessageSink {
public:
    TerminalSink(bool yes, ProgressPrinter& printer) : yes_(yes), printer_(printer) {}

    void showMessage(std::string_view text, std::string_view) override {
        printer_.finish();
        printErr(text);
    }
    bool askYesNo(std::string_view text, std::string_view) override {
        printer_.finish();
        if (yes_) {
            printErr(std::string(text) + " yes (--yes)");
            return true;
        }
        if (!isatty(STDIN_FILENO)) {
            printErr(std::string(text) + " no (stdin is not a terminal; --yes answers yes)");
            return false;
        }
        std::fprintf(stderr, "%.*s [y/N] ", static_cast<int>(text.size()), text.data());
        std::fflush(stderr);
        std::string answer;
        if (!std::getline(std::cin, answer)) return false;
        return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
    }

private:
    bool yes_;
    ProgressPrinter& printer_;
};

bool isHex16Digits(const std::string& text) {
    return text.size() == 16 && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

ExitCode runProgram(const ProgramOptions& options) {
    ProgramOptions o = options;
    StderrMessageSink productMessages;
    ProductRun product(productMessages);
    if (!o.record.empty()) product.setRecord(o.record);
    // 1 MiB: on the heap. It must outlive the run (the job points into it).
    auto image = std::make_unique<FirmwareImage>();
    if (o.file.empty()) {
        if (o.rollingCode) {
            printErr("isptool-cli: --rolling-code needs --file: an embedded product never stamps one");
            return kExitUsage;
        }
        if (!product.openEmbedded(*image)) return kExitUsage;
        // The product's values, unless the command line gives its own.
        o.chip = image->chipName;
        if (!o.passwordGiven) o.password = product.package().password();
        if (!o.securityGiven) o.security = image->codeSecurity;
        if (!o.bootCmdGiven) o.bootCmd = isHex16Digits(product.ui().checkDeviceCmd) ? product.ui().checkDeviceCmd : "";
        if (o.vid.empty() && o.pid.empty()) {
            o.vid = product.package().vidText();
            o.pid = product.package().pidText();
        }
    } else if (o.chip.empty()) {
        printErr("isptool-cli: --file needs --chip");
        return kExitUsage;
    }
    const std::optional<int> rowIndex = findChipByName(o.chip);
    if (!rowIndex && !product.hasSpecialPid()) {
        chipRowOf(o.chip);  // says why
        return kExitUsage;
    }
    int row = rowIndex.value_or(0);
    const Result<PackedPassword> password = CheckPassword(o.password);
    if (!password) {
        printErr(password.error().message);
        printErr(kWrongPasswordFormat);
        return kExitUsage;
    }
    if (!o.bootCmd.empty() && !isHex16Digits(o.bootCmd)) {
        printErr("isptool-cli: --boot-cmd takes exactly 16 hex digits");
        return kExitUsage;
    }
    std::optional<UsbIdentity> user;
    if (!parseIdentityOptions(o.vid, o.pid, user)) return kExitUsage;

    if (!product.embedded() && !loadFirmware(*image, o)) return kExitUsage;
    // The firmware as loaded, before any rolling value: names it in the record.
    const std::uint16_t firmwareChecksum = image->ImageChecksum(image->chipId);
    if (o.rollingCode && !product.applyRollingCode(o.file, *image)) return kExitUsage;

    if (o.virtualTime && o.device.simulate.empty()) {
        printErr("isptool-cli: --virtual-time needs --simulate");
        return kExitUsage;
    }
    // Virtual time: the simulated device's waits pass at once (tests of every row).
    VirtualClock virtualClock;
    CliContext context(o.virtualTime ? static_cast<Clock&>(virtualClock) : systemClock());
    if (!context.open(o.device)) return kExitUsage;
    HidTransport& transport = context.transport();
    transport.set_report_length(initialChipRow(row).report_length);

    ISP_Job job;
    bool bootMode = false;
    const bool checkProduct = product.embedded() && product.ui().checkProductString;
    const std::string productString = product.embedded() ? product.ui().productString : std::string();
    const bool bootLoaderSearch = !product.embedded() || product.ui().checkBootLoaderId;
    if (product.hasSpecialPid()) {
        // The first special-PID entry whose device is present chooses chip and firmware.
        const ProductRun::Search found = product.searchSpecialPid(transport, job.vid, job.pid, bootMode);
        if (found == ProductRun::Search::LoadFailed) {
            std::printf("%s\n", kFailText);
            return kExitFailed;
        }
        if (found == ProductRun::Search::NoDevice) {
            printErr("isptool-cli: no device of the product's special-PID list is present");
            return kExitNoDevice;
        }
        row = image->chipId;
        o.chip = image->chipName;
        transport.set_report_length(initialChipRow(row).report_length);  // the search left the entry's device selected
    } else if (user && transport.find_devices(user->first, user->second, checkProduct, productString) > 0) {
        job.vid = user->first;
        job.pid = user->second;
    } else if (bootLoaderSearch && transport.find_devices(initialChipRow(row).vid, initialChipRow(row).pid) > 0) {
        job.vid = initialChipRow(row).vid;
        job.pid = initialChipRow(row).pid;
        bootMode = true;
    } else {
        if (user) context.explainNoDevice(user->first, user->second, "device");
        if (bootLoaderSearch) context.explainNoDevice(initialChipRow(row).vid, initialChipRow(row).pid, "boot loader");
        return kExitNoDevice;
    }
    const ISP_ChipInfo& info = initialChipRow(row);
    // After the boot command the device comes back under its boot-loader identity.
    transport.set_reselect_identity(std::make_pair(info.vid, info.pid));
    std::string devicePath;
    transport.device_path(devicePath, 0);
    if (product.hasVersionList() && !product.selectByVersion(bootMode, transport.last_version())) {
        // No firmware for this device: the run ends as failed without touching it.
        product.record(devicePath, job.vid, job.pid, o.chip, firmwareChecksum, "no-firmware-for-version");
        std::printf("%s\n", kFailText);
        return kExitFailed;
    }
    const std::uint16_t runChecksum = product.embedded() ? image->ImageChecksum(image->chipId) : firmwareChecksum;

    job.chip_row = row;
    job.sequence_number = 1;
    job.setStepTimesForRow();
    job.image = std::span<const std::uint8_t>(image->data(), FirmwareImage::kSize);
    job.password = *password;
    job.security_level = o.security;
    job.boot_command = o.bootCmd;

    ProgressPrinter printer(o.quiet, o.verbose);
    TerminalSink sink(o.yes, printer);
    ISP_Engine engine(transport, context.clock());
    engine.report_mode = ReportMode::Print;
    if (product.embedded()) {
        engine.check_data_enabled = product.ui().enableCheckData;
        engine.check_data_value = static_cast<std::uint32_t>(product.ui().checkData);
    }
    engine.setListener(&printer);
    engine.setMessageSink(&sink);

    ISP_EngineWorker worker;
    worker.start(engine, job, [] {
        // The updater's worker runs at a raised priority: its frame waits are
        // busy-waits, and a preemption during one lengthens the run. Only a
        // privileged user may raise it; otherwise it stays as it is.
        (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kWorkerNice);
    });
    const int result = worker.wait();
    printer.finish();

    if (o.verbose) {
        std::fprintf(stderr, "Total Time = %.1f sec\n", static_cast<double>(engine.last_run_micros / 1000) / 1000.0);
    }
    // The record line is on the disk before the result is shown; then the
    // rolling value moves on, so a crash in between leaves the record saying
    // which value is in a device.
    const bool recorded = product.record(devicePath, job.vid, job.pid, o.chip, runChecksum, result == 1 ? "success" : "fail");
    if (result != 1) {
        // Say why a transfer failed (a node this user may not open, a device that went away).
        context.explainTransportError();
        std::printf("%s\n", kFailText);
        return kExitFailed;
    }
    const bool advanced = !o.rollingCode || product.advanceRollingCode(row);
    if (o.rollingCode && !o.quiet) std::printf("Rolling value %s\n", product.rollingValue().c_str());
    std::printf("%s\n", kSuccessText);
    return recorded && advanced ? kExitOk : kExitFailed;
}

}  // namespace

void addProgramCommand(CLI::App& app, ExitCode& exitCode) {
    auto o = std::make_shared<ProgramOptions>();
    auto* cmd = app.add_subcommand("program", "Update a device's firmware: erase, program, verify");
    cmd->add_option("--chip", o->chip, "Chip model (see: isptool-cli chips); needed with --file");
    cmd->add_option("--file", o->file,
                    "Firmware file: ZT8 for chips of image kind 0, else HEX or BIN; without it, the product "
                    "embedded in this program");
    cmd->add_option("--type", o->type, "File type, when the name does not tell (hex, bin, zt8)")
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
    cmd->add_flag("--yes", o->yes, "Answer Yes to the X'tal setting question");
    cmd->add_flag("--quiet", o->quiet, "No stage or progress output");
    cmd->add_flag("--verbose", o->verbose, "Print the engine's log lines and the run time (stderr)");
    cmd->add_flag("--virtual-time", o->virtualTime, "With --simulate: let every wait pass at once (for tests)")
        ->group("");
    addDeviceOptions(cmd, o->device);
    cmd->callback([o, password, security, bootCmd, &exitCode] {
        o->passwordGiven = password->count() > 0;
        o->securityGiven = security->count() > 0;
        o->bootCmdGiven = bootCmd->count() > 0;
        exitCode = runProgram(*o);
    });
}

}  // namespace isp::cli
