// What every device-facing subcommand of isptool-cli sets up the same way:
// the backend (hidraw, or the simulated device with --simulate), the
// transport over it, and the transfer trace (--trace FILE or ISPTOOL_TRACE).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/base/Clock.h"
#include "core/link/HidBackend.h"
#include "core/link/HidTransport.h"
#include "core/link/Trace.h"

namespace CLI {
class App;
}

namespace isp::cli {

struct DeviceOptions {
    std::string simulate;   // MODEL[:key=value,...]; empty: real hardware
    std::string tracePath;  // empty: ISPTOOL_TRACE, else no trace
};

// Adds --simulate and --trace to a subcommand.
void addDeviceOptions(CLI::App* command, DeviceOptions& options);

// Parses "5EA1" or "0x5EA1" as a 16-bit hex number.
std::optional<std::uint16_t> parseHex16(const std::string& text);

using UsbIdentity = std::pair<std::uint16_t, std::uint16_t>;  // VID, PID

// --vid and --pid: true with `identity` empty when neither is given, true
// with it set when both are valid hex; false, with the reason on stderr,
// otherwise.
bool parseIdentityOptions(const std::string& vid, const std::string& pid, std::optional<UsbIdentity>& identity);

// Chip table row of a model name; nullopt, with "unknown chip model: NAME"
// on stderr, for a name the table does not know (letter case counts).
std::optional<int> chipRowOf(const std::string& model);

class CliContext {
public:
    explicit CliContext(Clock& clock = systemClock());
    ~CliContext();

    // Builds backend, transport and trace. On a bad --simulate text or an
    // unwritable trace file prints the reason to stderr and returns false.
    bool open(const DeviceOptions& options);

    HidBackend& backend() { return *backend_; }
    HidTransport& transport() { return *transport_; }
    Clock& clock() { return clock_; }
    Trace* trace() { return trace_ && trace_->isOpen() ? trace_.get() : nullptr; }

    // Prints why no device was found (or why the one found could not be
    // used) to stderr.
    void explainNoDevice(std::uint16_t vid, std::uint16_t pid, const char* what);
    // Prints the transport's last error to stderr when there is one.
    void explainTransportError();

private:
    Clock& clock_;
    std::unique_ptr<HidBackend> backend_;
    std::unique_ptr<HidTransport> transport_;
    std::unique_ptr<Trace> trace_;
};

}  // namespace isp::cli
