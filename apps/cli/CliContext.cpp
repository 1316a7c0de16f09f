/*
 * Registers the subcommands from one table and builds the device stack they work through. The
 * parse fills a DeviceOptions, and open() turns it into a backend, a transport over that backend
 * and, when a path is set, a trace attached to the transport. opener() puts that work off until
 * the session asks for it. The context owns all three objects, so it must outlive whatever uses
 * them.
 */
#include "apps/cli/CliContext.h"

#include <CLI/CLI.hpp>

#include "apps/cli/Commands.h"
#include "apps/common/Backends.h"
#include "core/session/Inputs.h"

namespace isp::cli {

void addDeviceOptions(CLI::App* command, DeviceOptions& options) {
    // CLI11 keeps references to these strings and writes them during the parse, so the options
    // object must still exist then.
    command->add_option("--simulate", options.simulate,
                        "Use the simulated device MODEL[:key=value,...] instead of hardware");
    command->add_option("--trace", options.tracePath, "Record every transfer in FILE (also: ISPTOOL_TRACE=FILE)");
}

namespace {

struct Command {
    std::string_view name;
    void (*add)(CLI::App&, ExitCode&);
};
// In the order --help lists them.
constexpr Command kCommands[] = {
    {"chips", addChipsCommand}, {"devices", addDevicesCommand}, {"probe", addProbeCommand},
    {"info", addInfoCommand},   {"program", addProgramCommand},
};

void addExitCodesFooters(CLI::App& app) {
    // The empty filter makes CLI11 return every subcommand; the overload without arguments gives
    // just the ones already parsed.
    for (CLI::App* command : app.get_subcommands({})) {
        // A command that set its own footer, as info does, keeps it.
        if (command->get_footer().empty()) command->footer(std::string(kExitCodesHelp));
    }
}

}  // namespace

void registerCommands(CLI::App& app, ExitCode& exitCode) {
    for (const Command& command : kCommands) command.add(app, exitCode);
    addExitCodesFooters(app);
}

bool registerCommand(CLI::App& app, ExitCode& exitCode, std::string_view name) {
    for (const Command& command : kCommands) {
        if (command.name != name) continue;
        command.add(app, exitCode);
        addExitCodesFooters(app);
        return true;
    }
    return false;
}

CLI::Option* chipOption(CLI::Option* option) {
    return option->transform(
        [](std::string typed) { return session::canonicalChipName(typed).value_or(typed); }, "", "");
}

CliContext::CliContext(Clock& clock) : clock_(clock) {}

CliContext::~CliContext() {
    // The transport refers to the backend: drop it first.
    transport_.reset();
    backend_.reset();
}

Status CliContext::open(const DeviceOptions& options) {
    Result<std::unique_ptr<HidBackend>> opened = apps::openBackend(options.simulate, clock_);
    if (!opened) {
        return fail(ErrorCode::InvalidInput, "bad --simulate text \"" + options.simulate + "\": " + opened.error().message);
    }
    backend_ = std::move(*opened);
    transport_ = std::make_unique<HidTransport>(*backend_, clock_);

    const std::string tracePath = options.tracePath.empty() ? Trace::pathFromEnvironment() : options.tracePath;
    if (!tracePath.empty()) {
        trace_ = std::make_unique<Trace>(clock_);
        // The trace is attached only once it is open; on failure the error returns with backend
        // and transport already built.
        if (Status opened = trace_->open(tracePath); !opened) return opened;
        transport_->set_trace(trace_.get());
    }
    return {};
}

session::OpenDevices CliContext::opener(const DeviceOptions& options) {
    // The options are copied, but the context is held by plain pointer and keeps ownership of the
    // transport it returns.
    return [this, options]() -> Result<HidTransport*> {
        if (Status opened = open(options); !opened) return std::unexpected(opened.error());
        return transport_.get();
    };
}

}  // namespace isp::cli
