/*
 * Writes log lines to standard output and, stamped with local time, to an append-mode file opened
 * once in the constructor. Without a path or after a failed open, out_ stays null: write() then
 * returns at once, while line() still prints.
 */
#include "apps/window/RunLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace isp::window {

namespace fs = std::filesystem;

fs::path RunLog::defaultFile() {
    const char* state = std::getenv("XDG_STATE_HOME");
    fs::path folder;
    // An empty or relative value is passed over, so the default never depends on the working
    // directory: "state" falls through to HOME.
    if (state && state[0] == '/') {
        folder = fs::path(state) / "isptool";
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        folder = fs::path(home) / ".local" / "state" / "isptool";
    } else {
        return {};
    }
    return folder / "isptool.log";
}

RunLog::RunLog(fs::path file) : path_(file.empty() ? defaultFile() : std::move(file)) {
    if (path_.empty()) return;
    std::error_code ec;
    // A folder made here is the user's own: nobody else reads the log.
    if (fs::create_directories(path_.parent_path(), ec)) ::chmod(path_.parent_path().c_str(), 0700);
    // O_NOFOLLOW makes the open fail when the log's own name is a symbolic link; 0600 applies only
    // to a newly created file.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    out_ = ::fdopen(fd, "a");
    // fdopen() takes over the descriptor only on success.
    if (!out_) ::close(fd);
}

RunLog::~RunLog() {
    if (out_) std::fclose(out_);
}

void RunLog::line(std::string_view text) {
    std::fprintf(stdout, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stdout);
    write(text);
}

void RunLog::write(std::string_view text) {
    if (!out_) return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(out_, "%s %.*s\n", stamp, static_cast<int>(text.size()), text.data());
    std::fflush(out_);
}

}  // namespace isp::window
