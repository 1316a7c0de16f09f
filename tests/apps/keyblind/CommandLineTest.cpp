// keyblind's command line and its refusal to run without X11.
#include <gtest/gtest.h>

#include "tests/support/RunProgram.h"

namespace isp::test {
namespace {

// Runs the built keyblind program once per table row and checks its exit code and a piece of its
// output. A row carries the arguments and environment for the run, and its name becomes the test's
// name. The rows expect 0 for the version, 2 with the usage line for other arguments, and 1 when
// no X11 display can be used.
struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> environment;
    int exitCode;
    const char* says;  // found in stdout or stderr
};

class KeyblindCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(KeyblindCommandLine, AnswersAsExpected) {
    const CommandLineCase& c = GetParam();
    RunOptions options;
    options.environment = c.environment;
    // A fresh process per row keeps the display variables out of the test runner's own
    // environment.
    ProgramRun run = RunProgram(builtProgram("keyblind"), c.args, options);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    // Searches both streams joined, so a row need not say which one carries the message; a part of
    // the text is enough.
    EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
}

// Each of these runs ends before any display is opened, or fails to open one.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyblindCommandLine,
    ::testing::Values(
        CommandLineCase{"Version", {"--version"}, {}, 0, "keyblind 1.0.0.1\n"},
        CommandLineCase{"OtherOption", {"--help"}, {}, 2, "usage: keyblind [--version]"},
        CommandLineCase{"ExtraArgument", {"--version", "x"}, {}, 2, "usage: keyblind [--version]"},
        CommandLineCase{"NoDisplay", {}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, 1,
                        "no X11 display (DISPLAY is not set); keyblind can only block keys on X11"},
        CommandLineCase{"WaylandOnly", {}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", "wayland-0"}}, 1,
                        "Wayland session has no X11 display"},
        CommandLineCase{"DisplayNotThere", {}, {{"DISPLAY", ":4093"}, {"WAYLAND_DISPLAY", ""}}, 1,
                        "cannot open the X11 display \":4093\"; keyblind can only block keys on X11"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace isp::test
