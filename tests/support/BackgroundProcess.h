// A program run in the background while a test drives it: started with extra
// environment, signalled, waited for with a time limit, its stderr kept.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace isp::test {

struct ProcessEnd {
    int exitCode = -1;  // -1 when a signal ended it
    int signal = 0;
};

class BackgroundProcess {
public:
    // Starts `program` with `args`, the test's environment plus `environment`
    // (replacing variables of the same name; an empty value removes one),
    // stdin from /dev/null and stdout and stderr into a file of its own.
    // Throws when it cannot be started.
    BackgroundProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& environment = {});
    // Kills a program still running, and waits for it.
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int number) const;

    // Waits up to `limit` for the program to end; none when it still runs.
    std::optional<ProcessEnd> waitForEnd(std::chrono::milliseconds limit);

    // What the program wrote to stdout and stderr so far.
    std::string output() const;

private:
    pid_t pid_ = -1;
    int pidFd_ = -1;
    std::optional<ProcessEnd> end_;
    std::filesystem::path outputFile_;
};

}  // namespace isp::test
