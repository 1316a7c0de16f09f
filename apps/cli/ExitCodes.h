// Where isptool-cli turns what the core tells it into words on stderr and an
// exit code, so every command says the same thing the same way.
#pragma once

#include <string>
#include <string_view>

#include "apps/common/ExitCodes.h"
#include "core/session/DeviceList.h"
#include "core/session/FindTargetDevice.h"
#include "core/session/Probe.h"
#include "core/session/Step.h"
#include "core/session/UpdateSession.h"

namespace isp::cli {

class CliContext;

// The codes are the ones every program shares (apps/common/ExitCodes.h).
using apps::ExitCode;
using apps::kExitFailed;
using apps::kExitNoDevice;
using apps::kExitOk;
using apps::kExitUsage;

// One line on stderr: the tool's own words start with "isptool-cli: ";
// a text the device, a reader or the engine gave the user is shown as it is.
enum class Voice { Tool, Verbatim };
void printErr(std::string_view text, Voice voice = Voice::Tool);

// The core's words with this tool's option names: "rolling code: ..." is
// what --rolling-code did.
std::string toolWords(std::string_view coreText);

// The result lines of `program` on stdout.
inline constexpr std::string_view kSuccessText = "Program successfully";
inline constexpr std::string_view kFailText = "Program fail";

// What a command adds to the core's words.
struct Wording {
    bool typeGiven = false;                 // --type was given (the file type step's words differ)
    CliContext* context = nullptr;          // the devices, for saying what was looked for
};

// A wrong combination of options: said on stderr; the usage exit code.
ExitCode usageError(std::string_view text);

// Says why a session call stopped; its exit code.
ExitCode reportStop(const session::StepError& stop, const Wording& wording);

// After a device listing: says so when no device matched; its exit code.
ExitCode reportListing(const session::DeviceListing& listing, CliContext& context);

// The exit code of a probe that ran to its end.
ExitCode exitCodeOf(session::ProbeReport::End end);

// "Can't Find USB HID Device!!" and what was looked for, on which backend.
void explainNoDevice(CliContext& context, session::UsbIdentity identity, const char* what);

// Several devices match: which, and that --path picks one.
void explainSeveral(std::string_view listing);

// "device: PATH (VID:PID, boot loader|user mode)": the node a command works
// on, on stdout (stderr when `quiet`: stdout then holds the result line only).
void printDevice(const session::TargetDevice& device, bool quiet = false);

struct UpdateWording {
    Wording base;
    bool verbose = false;  // the run time on stderr
    bool quiet = false;    // no rolling value line
    bool rollingCode = false;  // --rolling-code: the value stamped is shown
};

// Says that an update was stopped by a signal, and what that left behind.
void reportInterrupted(const session::UpdateOutcome& outcome);

// Says how an update ended (stderr, and the result line on stdout); its exit code.
ExitCode reportUpdate(const session::UpdateOutcome& outcome, const UpdateWording& wording);

}  // namespace isp::cli
