// Subcommands of isptool-cli. Each lives in its own Cmd*.cpp and registers
// itself on the app; the callback stores the process exit code.
#pragma once

#include <string_view>

#include "apps/cli/ExitCodes.h"

namespace CLI {
class App;
}

namespace isp::cli {

void addChipsCommand(CLI::App& app, ExitCode& exitCode);
void addDevicesCommand(CLI::App& app, ExitCode& exitCode);
void addProbeCommand(CLI::App& app, ExitCode& exitCode);
void addInfoCommand(CLI::App& app, ExitCode& exitCode);
void addProgramCommand(CLI::App& app, ExitCode& exitCode);

// The end of every --help.
inline constexpr std::string_view kExitCodesHelp =
    "Exit codes: 0 success; 1 the device or the file said no; 2 usage or input error; 3 no device found; "
    "129, 130, 143 interrupted by SIGHUP, Ctrl-C (SIGINT), SIGTERM.";

// Registers every subcommand; each gets the exit codes in its --help unless
// it says its own.
void registerCommands(CLI::App& app, ExitCode& exitCode);
// Only the subcommand `name`, when it is one (true); false, adding nothing,
// when no subcommand has that name. Setting up every subcommand's options is
// most of the start-up of a short command such as `info` or `chips`.
bool registerCommand(CLI::App& app, ExitCode& exitCode, std::string_view name);

}  // namespace isp::cli
