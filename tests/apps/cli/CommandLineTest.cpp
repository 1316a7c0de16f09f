// What every program's command line promises: --version, the exit codes in
// each --help, the short options, a packed updater's one-button run, and no
// option silently ignored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/RunProgram.h"

namespace isp::test {
namespace {

TEST(CommandLine, EveryProgramTellsItsVersionAndEveryHelpItsExitCodes) {
    for (const char* program : {"isptool-cli", "isptool-pack", "isptool-sample-cli"}) {
        const ProgramRun r = RunProgram(builtProgram(program), {"--version"});
        EXPECT_EQ(r.exitCode, 0) << program << r.err;
        EXPECT_TRUE(r.out.starts_with(std::string(program == std::string("isptool-pack") ? "isptool-pack " : "isptool-cli ")))
            << program << ": " << r.out;
    }
    const std::vector<std::vector<std::string>> helps = {
        {"isptool-cli", "--help"},  {"isptool-cli", "chips", "--help"},   {"isptool-cli", "devices", "--help"},
        {"isptool-cli", "probe", "--help"}, {"isptool-cli", "info", "--help"}, {"isptool-cli", "program", "--help"},
        {"isptool-pack", "--help"}, {"isptool-pack", "build", "--help"},  {"isptool-pack", "list", "--help"},
        {"isptool-pack", "extract", "--help"}};
    for (const auto& help : helps) {
        const ProgramRun r = RunProgram(builtProgram(help[0]), {help.begin() + 1, help.end()});
        EXPECT_EQ(r.exitCode, 0) << help[1];
        EXPECT_NE(r.out.find("Exit codes: 0 "), std::string::npos) << help[0] << " " << help[1] << "\n" << r.out;
    }
}

TEST(CommandLine, APackedUpdaterWithoutSubcommandPrograms) {
    const auto updater = builtProgram("isptool-sample-cli");
    // Short options too: -q no progress, -v the log lines on stderr, -y the X'tal answer.
    ProgramRun r = RunProgram(updater, {"--simulate", "ZT32A05", "--virtual-time", "-q", "-v", "-y"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "Program successfully\n");
    EXPECT_NE(r.err.find("Total Time = "), std::string::npos) << r.err;

    // Options that would change nothing are refused, not ignored.
    r = RunProgram(updater, {"--simulate", "ZT32A05", "--virtual-time", "--chip", "ZT8A01"});
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("--chip goes with --file"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    r = RunProgram(updater, {"--simulate", "ZT32A05", "--no-such-option"});
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;

    // The plain program carries no product: a subcommand is needed.
    r = RunProgram(builtProgram("isptool-cli"), {"--simulate", "ZT32A05"});
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
}

}  // namespace
}  // namespace isp::test
