/*
 * Starts an X server as a child process and ties its life to a C++ object. The constructor spawns
 * Xvfb with the write end of a pipe, then blocks until a display number arrives on the read end
 * and becomes the name. The destructor ends the child.
 */
#include "tests/support/XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "tests/support/RunProgram.h"

extern char** environ;

namespace isp::test {

XvfbServer::XvfbServer() {
    auto xvfb = findOnPath("Xvfb");
    if (!xvfb) throw std::runtime_error("Xvfb is not installed (package xvfb)");
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    // -displayfd: Xvfb takes the first free display number and writes it to
    // the descriptor once it accepts connections.
    std::string fdText = "3";
    std::vector<std::string> args{xvfb->string(), "-displayfd", fdText, "-nolisten", "tcp", "-screen", "0",
                                  "1024x768x24"};
    std::vector<char*> argv;
    // These pointers lead into the strings of args, so args must stay unchanged until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Copying to 3 comes first: if the pipe's write end were 0, 1 or 2, the opens below would
    // replace it.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // posix_spawn returns its error code, so the message uses rc and not errno.
    if (rc != 0) {
        ::close(fds[0]);
        throw std::runtime_error(std::string("cannot start Xvfb: ") + std::strerror(rc));
    }
    std::string number;
    char c = 0;
    pollfd fd{fds[0], POLLIN, 0};
    while (true) {
        int ready = ::poll(&fd, 1, 30000);
        if (ready < 0 && errno == EINTR) continue;
        // A read of 0 bytes means that the child closed its end, which shows only because the
        // parent closed its own copy above.
        if (ready <= 0 || ::read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(fds[0]);
    // The destructor doesn't run when a constructor throws, so the child is killed and reaped
    // here.
    if (number.empty()) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        throw std::runtime_error("Xvfb did not come up");
    }
    name_ = ":" + number;
}

XvfbServer::~XvfbServer() {
    ::kill(pid_, SIGTERM);
    // Waiting after SIGTERM reaps the child, so no zombie is left.
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

}  // namespace isp::test
