// The packed sample updater as a process: it opens offscreen against the
// simulated device, and SIGTERM or SIGHUP ends it cleanly, without the
// unpacked settings left behind, also while a start-up box waits for an
// answer.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace isp::window::test {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> unpackedFolders(const fs::path& tmp) {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(tmp)) {
        if (e.path().filename().string().starts_with("isptool-")) found.push_back(e.path());
    }
    return found;
}

// The packed sample updater started offscreen with ISPTOOL_SIMULATE=`simulate`
// and TMPDIR in `dir`, sent `signal` once its settings are unpacked; its exit
// status.
int statusAfterSignal(const isp::test::TempDir& dir, const std::string& simulate, int signal = SIGTERM) {
    const fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    const fs::path program = isp::test::builtProgram("isptool-sample");
    EXPECT_TRUE(fs::exists(program)) << program;

    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "ISPTOOL_SIMULATE=" + simulate,
                                    "TMPDIR=" + tmp.string(), "XDG_STATE_HOME=" + (dir / "state").string(),
                                    "HOME=" + dir.path().string()};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;

    // Up once its settings are unpacked (and a little more, for the event loop).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (unpackedFolders(tmp).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(unpackedFolders(tmp).size(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(SampleUpdater, EndsOnAQuitSignalAndRemovesItsUnpackedSettings) {
    // SIGHUP: the terminal it was started from closed, or the session ended.
    for (const int signal : {SIGTERM, SIGHUP}) {
        isp::test::TempDir dir;
        const int status = statusAfterSignal(dir, "ZT32A05", signal);
        ASSERT_TRUE(WIFEXITED(status)) << strsignal(signal) << ": ended by the signal, not by its own tear-down";
        EXPECT_EQ(WEXITSTATUS(status), 0) << strsignal(signal);
        EXPECT_TRUE(unpackedFolders(dir / "tmp").empty()) << strsignal(signal);
    }
}

// A bad ISPTOOL_SIMULATE stops the start-up with an error box, while the
// settings are unpacked beside it: SIGTERM closes the box and ends the
// program, and nothing is left behind.
TEST(SampleUpdater, SigtermWhileAStartUpBoxIsOpenEndsItToo) {
    isp::test::TempDir dir;
    const int status = statusAfterSignal(dir, "NOSUCHCHIP");
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal, not by its own tear-down";
    EXPECT_EQ(WEXITSTATUS(status), 2) << "the start-up's own error";
    EXPECT_TRUE(unpackedFolders(dir / "tmp").empty());
}

}  // namespace
}  // namespace isp::window::test
