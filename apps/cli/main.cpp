// isptool-cli: the command-line updater for scripts and production lines.
#include <CLI/CLI.hpp>

#include "apps/cli/Commands.h"

int main(int argc, char** argv) {
    CLI::App app{"isptool-cli - firmware updater for USB HID devices over ISP feature reports"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("isptool-cli ") + ISPTOOL_VERSION);
    isp::cli::ExitCode exitCode = isp::cli::kExitOk;
    isp::cli::registerCommands(app, exitCode);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int rc = app.exit(e);
        return rc == 0 ? 0 : isp::cli::kExitUsage;
    }
    return exitCode;
}
