/*
 * Runs a child program with posix_spawn and follows it to its end through a pidfd or, where none
 * could be opened, by repeated waitpid calls. The constructor sends the child's output to a log
 * file, which output() reads back and the destructor removes. waitForEnd() reaps the child and
 * keeps the result in end_; from then on signal() and the destructor leave the pid alone, since
 * the system may hand a reaped pid to another process.
 */
#include "tests/support/BackgroundProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace isp::test {

namespace {
// Together with the pid in the file name, this keeps two instances in one test program from
// sharing a log.
int counter = 0;
}

BackgroundProcess::BackgroundProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                                     const std::vector<std::pair<std::string, std::string>>& environment) {
    outputFile_ = std::filesystem::temp_directory_path() /
                  ("isptool-bg-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".log");
    // One entry per name, so an override replaces the inherited value instead of standing beside
    // it in the child's environment.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : environment) {
        if (value.empty()) env.erase(name);
        else env[name] = value;
    }
    // envp and argv point into the strings of envText and argText, so pointers are taken only once
    // those vectors have stopped growing, and both must live until posix_spawn returns.
    std::vector<std::string> envText;
    for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& text : envText) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText{program.string()};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& text : argText) argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Runs after descriptor 1 is opened on the log; stderr then shares its file offset, so neither
    // stream overwrites the other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The test may block signals of its own; the program gets the defaults.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    // posix_spawn does not search PATH, and it returns the error number, which is why rc and not
    // errno goes to strerror.
    int rc = posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(rc));
    // A failed call gives -1, which waitForEnd() takes as the sign to use its waitpid loop.
    pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

BackgroundProcess::~BackgroundProcess() {
    if (!end_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (pidFd_ >= 0) ::close(pidFd_);
    std::error_code ignored;
    std::filesystem::remove(outputFile_, ignored);
}

void BackgroundProcess::signal(int number) const {
    if (!end_) ::kill(pid_, number);
}

std::optional<ProcessEnd> BackgroundProcess::waitForEnd(std::chrono::milliseconds limit) {
    if (end_) return end_;
    if (pidFd_ >= 0) {
        // A pidfd turns readable when the process ends, but poll does not reap it; the waitpid
        // further down does.
        pollfd fd{pidFd_, POLLIN, 0};
        int ready = 0;
        do ready = ::poll(&fd, 1, static_cast<int>(limit.count()));
        while (ready < 0 && errno == EINTR);
        // end_ stays empty on a timeout, so the caller may wait again.
        if (ready == 0) return std::nullopt;
    } else {
        // Without pidfd (old kernels) look every few milliseconds.
        auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        // WNOHANG gives 0 while the child runs. The call that ends the loop has already reaped it,
        // so this branch returns by itself and must not reach the second waitpid.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
            ::usleep(2000);
        }
        end_ = WIFEXITED(status) ? ProcessEnd{WEXITSTATUS(status), 0} : ProcessEnd{-1, WTERMSIG(status)};
        return end_;
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // An exit with code 3 becomes {3, 0}; an end by SIGKILL becomes {-1, 9}.
    end_ = WIFEXITED(status) ? ProcessEnd{WEXITSTATUS(status), 0} : ProcessEnd{-1, WTERMSIG(status)};
    return end_;
}

std::string BackgroundProcess::output() const {
    std::ifstream in(outputFile_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace isp::test
