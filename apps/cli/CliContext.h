// What every device-facing subcommand of isptool-cli sets up the same way:
// the backend (hidraw, or the simulated device with --simulate), the
// transport over it, and the transfer trace (--trace FILE or ISPTOOL_TRACE).
#pragma once

#include <memory>
#include <string>

#include "core/base/Clock.h"
#include "core/base/Result.h"
#include "core/link/HidBackend.h"
#include "core/link/HidTransport.h"
#include "core/link/Trace.h"
#include "core/session/OpenDevices.h"

namespace CLI {
class App;
class Option;
}

namespace isp::cli {

struct DeviceOptions {
    std::string simulate;   // MODEL[:key=value,...]; empty: real hardware
    std::string tracePath;  // empty: ISPTOOL_TRACE, else no trace
};

// Adds --simulate and --trace to a subcommand.
void addDeviceOptions(CLI::App* command, DeviceOptions& options);

// A --chip option: the model name in any letter case becomes the table's
// spelling; an unknown one is left for the core to refuse with a did-you-mean.
CLI::Option* chipOption(CLI::Option* option);

class CliContext {
public:
    explicit CliContext(Clock& clock = systemClock());
    ~CliContext();

    // Builds backend, transport and trace. Fails, in this tool's words, on a
    // bad --simulate text or an unwritable trace file.
    Status open(const DeviceOptions& options);
    // open(), for a session to call when it first needs the devices.
    session::OpenDevices opener(const DeviceOptions& options);

    HidBackend& backend() { return *backend_; }
    HidTransport& transport() { return *transport_; }
    Clock& clock() { return clock_; }

private:
    Clock& clock_;
    std::unique_ptr<HidBackend> backend_;
    std::unique_ptr<HidTransport> transport_;
    std::unique_ptr<Trace> trace_;
};

}  // namespace isp::cli
