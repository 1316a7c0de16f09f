// Runs a program as a user or a script does and captures what it says.
//
// The arguments go to the program exactly as given, one by one: no shell sits
// in between, so a path with a space or a quote and an empty argument arrive
// as they are.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace isp::test {

struct ProgramRun {
    int exitCode = -1;  // -1 when the program did not exit by itself
    int signal = 0;     // the signal that ended it, 0 when it exited
    std::string out;
    std::string err;
};

struct RunOptions {
    // Set in the program's environment on top of the test's own, replacing a
    // variable of the same name.
    std::vector<std::pair<std::string, std::string>> environment;
    // The program's working folder; empty: the test's.
    std::filesystem::path workingDirectory;
    // What the program reads on stdin; none: /dev/null, so no terminal is
    // ever there to ask on.
    std::optional<std::string> input;
    // The program's stdout, stderr: a pipe whose reader has gone, as after
    // `| head` (every write to it fails); the runner captures nothing there.
    bool closedOut = false;
    bool closedErr = false;
    // The program leads a process group of its own (its id is the program's),
    // so a test can signal the group as `timeout` or a shell's job control does.
    bool ownProcessGroup = false;
    // Called with the program's process id and what it has said so far,
    // each time it says more: a test may send it a signal at a chosen point.
    std::function<void(int pid, const std::string& out, const std::string& err)> onOutput;
};

// Runs `program` (a path, or a bare name looked up on PATH) with `args` and
// waits for it. The program starts with SIGPIPE at its default, as from a
// shell, whatever the test program does with it. Throws when the program
// cannot be started at all.
ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// A program of this project in the build's bin folder. Throws, naming the
// missing file, when it has not been built: a test that runs it then fails
// rather than passing without having run.
std::filesystem::path builtProgram(std::string_view name);

// The full path of a tool on PATH; none when it is not installed.
std::optional<std::filesystem::path> findOnPath(std::string_view name);

}  // namespace isp::test
