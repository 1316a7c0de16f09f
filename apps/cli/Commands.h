// Subcommands of isptool-cli. Each lives in its own Cmd*.cpp and registers
// itself on the app; the callback stores the process exit code.
#pragma once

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

inline void registerCommands(CLI::App& app, ExitCode& exitCode) {
    addChipsCommand(app, exitCode);
    addDevicesCommand(app, exitCode);
    addProbeCommand(app, exitCode);
    addInfoCommand(app, exitCode);
    addProgramCommand(app, exitCode);
}

}  // namespace isp::cli
