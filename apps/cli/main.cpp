// isptool-cli: the command-line updater for scripts and production lines.
//
// A packed updater (isptool-cli with a product appended by isptool-pack) run
// with no subcommand runs `program`, its one-button action: its options may
// follow directly (`my-updater --simulate ZT32A05`).
#include <CLI/CLI.hpp>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "apps/cli/Commands.h"
#include "core/product/EmbeddedItems.h"

namespace {

bool carriesProduct() {
    const isp::Result<isp::config::EmbeddedItems> items = isp::config::EmbeddedItems::readSelf();
    // A damaged container is the program command's to explain.
    return items || items.error().code != isp::ErrorCode::NotFound;
}

}  // namespace

int main(int argc, char** argv) {
    // Never destroyed: taking down every subcommand's options is a fair part
    // of a short command's run, and the process ends right after.
    static CLI::App& app = *new CLI::App{"isptool-cli - firmware updater for USB HID devices over ISP feature reports"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("isptool-cli ") + ISPTOOL_VERSION);
    app.footer(std::string(isp::cli::kExitCodesHelp));
    isp::cli::ExitCode exitCode = isp::cli::kExitOk;

    std::vector<std::string> args(argv + 1, argv + argc);
    // A command line that starts with a subcommand needs only that one: the
    // others would be set up only to be left unused. Anything else (help,
    // no subcommand, a packed updater's options) gets them all.
    const bool subcommandGiven = !args.empty() && isp::cli::registerCommand(app, exitCode, args.front());
    if (!subcommandGiven) isp::cli::registerCommands(app, exitCode);
    const bool helpOrVersion = !args.empty() && (args.front() == "-h" || args.front() == "--help" ||
                                                 args.front() == "--version");
    if (!subcommandGiven && !helpOrVersion && carriesProduct()) args.insert(args.begin(), "program");
    std::reverse(args.begin(), args.end());  // CLI11 takes them last first
    try {
        app.parse(args);
    } catch (const CLI::ParseError& e) {
        const int rc = app.exit(e);
        return rc == 0 ? 0 : isp::cli::kExitUsage;
    }
    return exitCode;
}
