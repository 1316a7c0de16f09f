// The window's log of what happened in a run: the start, success and fail
// lines, the engine's own failure texts (which the window shows only as the
// generic fail text) and remarks of the core. Each line is printed on
// standard output as well, and appended, with its time, to a file the user
// can open: $XDG_STATE_HOME/isptool/isptool.log (~/.local/state/isptool/
// without that variable; folder made with mode 0700). A log file that cannot
// be written costs nothing but the file.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string_view>

namespace isp::window {

class RunLog {
public:
    // `file` empty: the default place above.
    explicit RunLog(std::filesystem::path file = {});
    ~RunLog();
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    static std::filesystem::path defaultFile();
    const std::filesystem::path& file() const { return path_; }

    // Prints `text` and keeps it in the file. Thread-safe (stdio locks each call).
    void line(std::string_view text);
    // Keeps it in the file only (it has been printed already).
    void write(std::string_view text);

private:
    std::filesystem::path path_;
    std::FILE* out_ = nullptr;
};

}  // namespace isp::window
