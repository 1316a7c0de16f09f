#include "apps/cli/ExitCodes.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "apps/cli/CliContext.h"
#include "apps/cli/Output.h"
#include "core/base/Text.h"
#include "core/engine/ISP_Engine.h"
#include "core/engine/Password.h"
#include "core/session/Inputs.h"

namespace isp::cli {

namespace {

using session::Step;

// A result line; with --json the result object carries it instead.
void printOut(std::string_view text) {
    if (output::json()) return;
    // A string_view need not end in a null character, so its length is passed as the precision.
    std::printf("%.*s\n", static_cast<int>(text.size()), text.data());
}

}  // namespace

// Swaps only the leading words and keeps the rest: "rolling code: too long" becomes
// "--rolling-code: too long". A text without that exact start comes back unchanged.
std::string toolWords(std::string_view coreText) {
    constexpr std::string_view rollingCode = "rolling code: ";
    if (coreText.starts_with(rollingCode)) return "--rolling-code: " + std::string(coreText.substr(rollingCode.size()));
    return std::string(coreText);
}

// The prefix is written to stderr alone. output::message gets the bare text, under the same "tool"
// label for both voices.
void printErr(std::string_view text, Voice voice) {
    if (voice == Voice::Tool) std::fputs("isptool-cli: ", stderr);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    output::message("tool", text);
}

// Prints the fixed no-device line, then what was searched for, then one hint for each other
// identity found that belongs to a known boot loader. It enumerates the devices again, so the
// hints show what is attached now, not what the failed search saw.
void explainNoDevice(CliContext& context, session::UsbIdentity identity, const char* what) {
    printErr(session::kNoDeviceText, Voice::Verbatim);
    char text[160];
    // snprintf cuts the line at the buffer size, so a long backend name shortens the text and
    // cannot overrun it.
    std::snprintf(text, sizeof text, "no %s with VID:PID %04X:%04X and a %d-byte feature report (%s backend)", what,
                  identity.first, identity.second, context.transport().required_feature_length(),
                  context.backend().name().c_str());
    printErr(text);
    // What is there instead: a device waiting in another chip's boot loader is
    // most often a --chip typed wrong.
    std::vector<session::UsbIdentity> told;
    for (HidInterfaceClass cls : {HidInterfaceClass::Hid, HidInterfaceClass::Mouse, HidInterfaceClass::Keyboard}) {
        for (const HidDeviceInfo& info : context.backend().enumerate(cls)) {
            const session::UsbIdentity found{info.vid, info.pid};
            // One device can show up several times, through several interfaces or classes, so an
            // identity already reported is skipped. The identity that was searched for is skipped
            // too, since it cannot point to another chip.
            if (found == identity || std::find(told.begin(), told.end(), found) != told.end()) continue;
            const std::vector<std::string> chips = session::chipsWithBootLoader(found);
            if (chips.empty()) continue;
            told.push_back(found);
            std::string names;
            // Several chips can share one boot loader identity: all are listed, separated by
            // commas, and the first serves as the --chip example. The empty check above is what
            // makes front() valid.
            for (const std::string& chip : chips) names += (names.empty() ? "" : ", ") + chip;
            printErr("found " + usbIdText(info.vid, info.pid) + " (" + info.path + "), the boot loader of " + names +
                     "; did you mean --chip " + chips.front() + "?");
        }
    }
}

void explainSeveral(std::string_view listing) {
    printErr(std::string(listing));
    printErr("several devices match and none was chosen: pick one with --path PATH");
}

ExitCode usageError(std::string_view text) {
    printErr(text);
    return kExitUsage;
}

void printDevice(const session::TargetDevice& device, bool quiet) {
    if (output::json()) {
        // usbIdText is cut by position: the vendor ID is the first four characters and the product
        // ID starts after a one-character separator, so "1234:ABCD" gives "1234" and "ABCD". A
        // change to that format must be followed here.
        output::line(JsonObject()
                         .add("event", "device")
                         .add("path", device.path)
                         .add("vid", usbIdText(device.vid, device.pid).substr(0, 4))
                         .add("pid", usbIdText(device.vid, device.pid).substr(5))
                         .add("mode", device.bootMode ? "boot loader" : "user mode"));
        return;
    }
    std::fprintf(quiet ? stderr : stdout, "device: %s (%s, %s)\n", device.path.c_str(),
                 usbIdText(device.vid, device.pid).c_str(), device.bootMode ? "boot loader" : "user mode");
    // stdout may be buffered when it goes to a pipe; flushing puts this line out before the work
    // that follows.
    std::fflush(quiet ? stderr : stdout);
}

ExitCode reportListing(const session::DeviceListing& listing, CliContext& context) {
    if (listing.matching > 0) return kExitOk;
    explainNoDevice(context, listing.identity, "matching device");
    return kExitNoDevice;
}

ExitCode exitCodeOf(session::ProbeReport::End end) {
    using End = session::ProbeReport::End;
    // User mode counts as success because the probe did find its device. Several devices is a
    // usage error, as the user has to choose one. Without a default label the compiler can warn
    // when a new End value has no case; the return after the switch covers values outside the
    // enum.
    switch (end) {
        case End::Ok:
        case End::UserMode: return kExitOk;
        case End::NoBootLoader: return kExitNoDevice;
        case End::SeveralDevices: return kExitUsage;
        case End::BootCommandFailed:
        case End::CommandFailed:
        case End::WrongVersion: return kExitFailed;
    }
    return kExitFailed;
}

ExitCode reportStop(const session::StepError& stop, const Wording& wording) {
    const std::string& message = stop.error.message;
    switch (stop.step) {
        case Step::Product:
            if (stop.error.code == ErrorCode::NotFound) {
                // No product, or one whose firmware its chip cannot take: the
                // message says which, and the program works as the plain one.
                printErr("no --file given, and " + message + ": give --chip and --file, "
                         "or build an updater with isptool-pack");
            } else {
                printErr(message);
            }
            return kExitUsage;
        case Step::Chip:
            printErr(message + " (see: isptool-cli chips)");
            return kExitUsage;
        case Step::Password:
            printErr(message, Voice::Verbatim);
            printErr(kWrongPasswordFormat, Voice::Verbatim);
            return kExitUsage;
        case Step::BootCommand:
            printErr("--boot-cmd takes exactly 16 hex digits");
            return kExitUsage;
        case Step::Identity:
            printErr("--vid and --pid go together and take 1 to 4 hex digits each");
            return kExitUsage;
        case Step::FirmwareType:
            printErr(wording.typeGiven && message.starts_with("type ") ? "--" + message : message);
            return kExitUsage;
        case Step::Firmware:
            // The same code from every command: a file refused for its content
            // is 1, one that cannot be read at all is an input error.
            if (!stop.told) printErr(message);
            return apps::exitCodeFor(stop.error.code);
        case Step::Record:
            printErr("--record: " + message);
            return kExitUsage;
        case Step::Dump:
            printErr(message, Voice::Verbatim);
            return kExitUsage;
        case Step::Devices:
            printErr(message);
            return kExitUsage;
        case Step::Search:
            if (stop.error.code == ErrorCode::Ambiguous) {
                explainSeveral(message);
                return kExitUsage;
            }
            if (stop.error.code == ErrorCode::NoDevice) {
                printErr(message);
                return kExitNoDevice;
            }
            // The device is there, but its firmware did not load (its message said why): a failed run.
            printOut(kFailText);
            return kExitFailed;
        case Step::RollingCode:
            printErr(toolWords(message));
            return kExitUsage;
        case Step::DeviceVersion:
            printErr(message);
            printOut(kFailText);
            return kExitFailed;
        case Step::Worker:
            printErr(message);
            return kExitFailed;
        case Step::Interrupted:
            printErr(message);
            return kExitFailed;
    }
    return kExitFailed;
}

void reportInterrupted(const session::UpdateOutcome& outcome) {
    // Only a stop at Step::Interrupted means the device was not yet touched. In the other case a
    // failure to write the record is reported before the closing advice.
    if (outcome.stopped && outcome.stopped->step == Step::Interrupted) {
        printErr("interrupted before the device was worked on: nothing was changed");
        return;
    }
    if (!outcome.record) printErr(outcome.record.error().message);
    printErr("interrupted: the device is left in its boot loader; run the update again");
}

ExitCode reportUpdate(const session::UpdateOutcome& outcome, const UpdateWording& wording) {
    if (outcome.stopped) {
        const session::StepError& stop = *outcome.stopped;
        // An update may have looked for more than one identity, so each one tried gets its own
        // explanation. Without a context there is no backend to ask, and the stop goes to
        // reportStop instead.
        if (stop.step == Step::Search && !outcome.searched.empty() && wording.base.context) {
            for (const session::DeviceSearch::Tried& tried : outcome.searched) {
                explainNoDevice(*wording.base.context, tried.identity, tried.bootLoader ? "boot loader" : "device");
            }
            return kExitNoDevice;
        }
        // Handled here and not in reportStop because the outcome also holds the record's result,
        // which a StepError does not carry; its error belongs before the fail line.
        if (stop.step == Step::DeviceVersion) {
            printErr(stop.error.message);
            if (!outcome.record) printErr(outcome.record.error().message);
            printOut(kFailText);
            return kExitFailed;
        }
        return reportStop(stop, wording.base);
    }

    if (wording.verbose) printErr(totalTimeText(outcome.runMicros), Voice::Verbatim);
    if (!outcome.record) printErr(outcome.record.error().message);
    // The run took place but did not succeed. The transfer failure and the refused password are
    // separate facts, so one, both or neither may be printed before the fail line.
    if (!outcome.succeeded) {
        // Say why a transfer failed (a node this user may not open, a device that went away).
        if (outcome.transferFailure) printErr(outcome.transferFailure->message);
        if (outcome.passwordRefused) printErr("the device refused the password (--password, else the built-in or product's one)");
        printOut(kFailText);
        return kExitFailed;
    }
    if (!outcome.advance) printErr(outcome.advance.error().message);
    if (!wording.quiet && !output::json()) {
        // runMicros is in microseconds: 2500000 is shown as 2.5 s.
        std::printf("wrote %lld bytes in %.1f s\n", static_cast<long long>(outcome.programmedBytes),
                    static_cast<double>(outcome.runMicros) / 1e6);
    }
    if (wording.rollingCode && !wording.quiet && !output::json()) {
        std::printf("Rolling value %s\n", outcome.rollingValue.c_str());
    }
    printOut(kSuccessText);
    // The device can be programmed correctly while the record or the advance step failed. The
    // success line is still printed, but the exit code is kExitFailed so that a script notices.
    return outcome.record && outcome.advance ? kExitOk : kExitFailed;
}

}  // namespace isp::cli
