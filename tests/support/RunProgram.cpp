#include "tests/support/RunProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace isp::test {

namespace fs = std::filesystem;

namespace {

// The error number is a parameter because posix_spawn returns its code instead of setting errno.
[[noreturn]] void fail(const std::string& what, int err) {
    throw std::runtime_error(what + ": " + std::strerror(err));
}

// A pipe whose two ends are not inherited by any program started meanwhile,
// from this thread or another; the spawn puts the child's end in place.
struct Pipe {
    // -1 marks an end as closed: the close functions skip it and the poll loop leaves it out, so
    // closing twice does nothing.
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) fail("pipe", errno);
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void closeRead() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void closeWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
};

struct SpawnAttributes {
    posix_spawnattr_t attributes;
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

struct FileActions {
    posix_spawn_file_actions_t actions;
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
};

// The test's environment with `additions` set over it.
std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& additions) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        // Whole names are compared, so an addition HOME leaves HOMEDIR=/x alone. An entry without
        // '=' counts as a name in full, because substr then takes everything.
        const std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [key, value] : additions) replaced |= name == key;
        if (!replaced) env.emplace_back(entry);
    }
    for (const auto& [key, value] : additions) env.push_back(key + "=" + value);
    return env;
}

// write(), with the SIGPIPE of a reader that has gone away taken back: it
// would end the test program.
ssize_t writeWithoutSigpipe(int fd, std::string_view bytes) {
    sigset_t pipeSignal, before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // The SIGPIPE of a failed write goes to the writing thread. Blocked here, it stays pending
    // instead of acting, and other threads keep their own masks.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    const int writeErrno = errno;
    if (written < 0 && writeErrno == EPIPE) {
        // A zero timeout takes the pending signal without waiting. This must come before the old
        // mask returns, or the signal would be delivered at that moment.
        const timespec now{};
        sigtimedwait(&pipeSignal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // The calls above may change errno, and the caller decides by it whether to retry or close.
    errno = writeErrno;
    return written;
}

// The pointers lead into the strings' own buffers, so `texts` must outlive the result and stay
// unchanged. The closing null ends the array for exec.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

std::optional<fs::path> findOnPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    // The default list serves only an unset PATH; a PATH set to nothing is one empty entry.
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const std::size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        // An empty entry means the current folder: "/bin::/usr/bin" tries /bin, then ".", then
        // /usr/bin.
        const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
        // X_OK also succeeds for a folder that may be entered, hence the second test.
        if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        dirs.remove_prefix(colon + 1);
    }
}

fs::path builtProgram(std::string_view name) {
    const fs::path program = fs::path(ISPTOOL_BIN_DIR) / name;
    if (!fs::exists(program)) {
        throw std::runtime_error(program.string() + " has not been built; `cmake --build` builds it first");
    }
    return program;
}

ProgramRun RunProgram(const fs::path& program, const std::vector<std::string>& args, const RunOptions& options) {
    fs::path file = program;
    if (!program.has_parent_path()) {
        const auto found = findOnPath(program.string());
        if (!found) throw std::runtime_error("cannot start " + program.string() + ": not found on PATH");
        file = *found;
    }

    std::vector<std::string> argvText{program.string()};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<std::string> envText = environmentWith(options.environment);
    const std::vector<char*> argv = pointers(argvText);
    const std::vector<char*> envp = pointers(envText);

    Pipe out, err;
    // Gone before the program starts: its first write there already fails.
    if (options.closedOut) out.closeRead();
    if (options.closedErr) err.closeRead();
    std::optional<Pipe> in;
    FileActions fa;
    if (options.input) {
        in.emplace();
        posix_spawn_file_actions_adddup2(&fa.actions, in->read, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&fa.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&fa.actions, out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&fa.actions, err.write, STDERR_FILENO);
    if (!options.workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&fa.actions, options.workingDirectory.c_str());
    }

    // A test program that ignores SIGPIPE (to outlive a child that closed its
    // stdin) must not hand that on: the child would then never meet the
    // signal a closed output sends.
    SpawnAttributes sa;
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    posix_spawnattr_setsigdefault(&sa.attributes, &pipeSignal);
    short flags = POSIX_SPAWN_SETSIGDEF;
    if (options.ownProcessGroup) {
        posix_spawnattr_setpgroup(&sa.attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&sa.attributes, flags);

    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, file.c_str(), &fa.actions, &sa.attributes, argv.data(), envp.data());
    if (spawned != 0) fail("cannot start " + file.string(), spawned);
    out.closeWrite();
    err.closeWrite();

    // Read both outputs and feed the input at once: a program that fills one
    // pipe while the test waits on another would otherwise never finish.
    ProgramRun run;
    std::string_view pending;
    if (in) {
        in->closeRead();
        pending = *options.input;
        if (pending.empty()) {
            in->closeWrite();
        } else {
            ::fcntl(in->write, F_SETFL, O_NONBLOCK);
        }
    }
    while (out.read >= 0 || err.read >= 0 || (in && in->write >= 0)) {
        pollfd fds[3];
        std::string* into[3] = {};
        Pipe* pipes[3] = {};
        nfds_t n = 0;
        if (out.read >= 0) {
            pipes[n] = &out;
            into[n] = &run.out;
            fds[n++] = {out.read, POLLIN, 0};
        }
        if (err.read >= 0) {
            pipes[n] = &err;
            into[n] = &run.err;
            fds[n++] = {err.read, POLLIN, 0};
        }
        if (in && in->write >= 0) {
            pipes[n] = &*in;
            fds[n++] = {in->write, POLLOUT, 0};
        }
        if (::poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            fail("poll", errno);
        }
        for (nfds_t i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (!into[i]) {
                const ssize_t w = writeWithoutSigpipe(pipes[i]->write, pending);
                if (w > 0) pending.remove_prefix(static_cast<std::size_t>(w));
                // A program that stops reading early closes its end: the rest is not wanted.
                if ((w < 0 && errno != EAGAIN && errno != EINTR) || pending.empty()) pipes[i]->closeWrite();
                continue;
            }
            char buffer[65536];
            const ssize_t r = ::read(pipes[i]->read, buffer, sizeof buffer);
            if (r > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(r));
                if (options.onOutput) options.onOutput(static_cast<int>(pid), run.out, run.err);
            } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                pipes[i]->closeRead();
            }
        }
    }

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) fail("waitpid", errno);
    }
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

}  // namespace isp::test
