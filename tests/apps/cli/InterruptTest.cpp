// Ctrl-C, SIGTERM and SIGHUP during `program`: the run stops after the
// transfer in flight, the record says so, the packed updater's temporary
// folder goes, and the exit code is the shell's for the signal. Real waits
// (the sample run takes seconds), so the signal lands while frames are going
// out. Signals that come together are one request; a closed output
// (SIGPIPE) stops nothing.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "apps/cli/Interrupt.h"

#include "tests/support/RunProgram.h"
#include "tests/support/SampleFirmware.h"
#include "tests/support/TempDir.h"

namespace isp::test {
namespace {

namespace fs = std::filesystem;

// Calls `send` with the program's id once it has started programming.
RunOptions whileProgramming(std::function<void(int pid)> send, const fs::path& tmp) {
    RunOptions options;
    options.environment = {{"TMPDIR", tmp.string()}};
    options.onOutput = [send, sent = false](int pid, const std::string& out, const std::string&) mutable {
        if (sent || out.find("Programming") == std::string::npos) return;
        sent = true;
        send(pid);
    };
    return options;
}

// Sends `signals` once the program has started programming.
RunOptions signalWhileProgramming(std::vector<int> signals, const fs::path& tmp) {
    return whileProgramming([signals](int pid) { for (int s : signals) ::kill(pid, s); }, tmp);
}

// Whether `signal` still waits to be taken by `pid` (in the process's pending
// set or its main thread's).
bool signalPending(int pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const unsigned long long bit = 1ull << (signal - 1);
    for (std::string line; std::getline(status, line);) {
        if ((line.starts_with("ShdPnd:") || line.starts_with("SigPnd:")) &&
            (std::stoull(line.substr(7), nullptr, 16) & bit) != 0) {
            return true;
        }
    }
    return false;
}

// Waits until `pid` has taken `signal`: its handler runs or has run. A signal
// still pending after a minute is left to the test's other checks.
void waitUntilTaken(int pid, int signal) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (signalPending(pid, signal) && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
}

std::string lastLine(const std::string& text) {
    const std::size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) return {};
    const std::size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

TEST(Interrupt, SignalStopsTheRunRecordsItAndLeavesNoTemporaryFolder) {
    struct Case {
        const char* name;
        int signal;
        int exit;
    } cases[] = {{"Ctrl-C", SIGINT, 130}, {"SIGTERM", SIGTERM, 143}, {"SIGHUP", SIGHUP, 129}};
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path tmp = dir.path() / "tmp";
        fs::create_directories(tmp);
        const fs::path record = dir.path() / "record.txt";
        const ProgramRun r = RunProgram(builtProgram("isptool-sample-cli"),
                                        {"program", "--simulate", "ZT32A05", "--record", record.string()},
                                        signalWhileProgramming({c.signal}, tmp));
        EXPECT_EQ(r.exitCode, c.exit) << c.name << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find("interrupted: the device is left in its boot loader; run the update again"),
                  std::string::npos)
            << c.name << "\n" << r.err;
        EXPECT_EQ(r.out.find("Program successfully"), std::string::npos) << c.name;
        EXPECT_EQ(r.out.find("Programming 100%"), std::string::npos) << c.name << ": the run went on";
        const std::string line = lastLine(readText(record));
        EXPECT_TRUE(line.ends_with("\tinterrupted")) << c.name << ": " << line;
        EXPECT_TRUE(fs::is_empty(tmp)) << c.name << ": the private folder is left behind";
    }
}

// Several units at once: one signal stops every unit, each with its record line.
TEST(Interrupt, ASignalStopsEveryUnitOfAGang) {
    struct Case {
        const char* name;
        int signal;
        int exit;
    } cases[] = {{"SIGTERM", SIGTERM, 143}, {"SIGHUP", SIGHUP, 129}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path tmp = dir.path() / "tmp";
        fs::create_directories(tmp);
        const fs::path record = dir.path() / "record.txt";
        const ProgramRun r = RunProgram(
            builtProgram("isptool-sample-cli"),
            {"program", "--all", "--simulate", "ZT32A05+ZT32A05:port=1-4", "--record", record.string()},
            signalWhileProgramming({c.signal}, tmp));
        EXPECT_EQ(r.exitCode, c.exit) << r.out << r.err;
        EXPECT_NE(r.out.find("0 of 2 units programmed"), std::string::npos) << r.out;
        const std::string lines = readText(record);
        EXPECT_NE(lines.find("\tinterrupted\t1-1\n"), std::string::npos) << lines;
        EXPECT_NE(lines.find("\tinterrupted\t1-4\n"), std::string::npos) << lines;
        EXPECT_TRUE(fs::is_empty(tmp)) << "the private folder is left behind";
    }
}

// `| head`: the reader of the output is gone before the run writes; the run
// goes on to its end and its record line, the temporary folder goes, and the
// exit code is the run's own.
TEST(Interrupt, AClosedOutputStopsNothing) {
    struct Case {
        const char* name;
        const char* simulate;
        std::vector<std::string> args;
        bool closedErr;
        int exit;
        const char* result;
    } cases[] = {
        {"stdout closed", "ZT32A05", {}, false, 0, "success"},
        {"stdout closed, --json", "ZT32A05", {"--json"}, false, 0, "success"},
        {"both outputs closed, --verbose", "ZT32A05", {"--verbose"}, true, 0, "success"},
        {"a failed run keeps its code", "ZT32A05:flip=0x123", {}, false, 1, "fail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path tmp = dir.path() / "tmp";
        fs::create_directories(tmp);
        const fs::path record = dir.path() / "record.txt";
        RunOptions options;
        options.environment = {{"TMPDIR", tmp.string()}};
        options.closedOut = true;
        options.closedErr = c.closedErr;
        std::vector<std::string> args{"program", "--simulate", c.simulate, "--virtual-time", "--record", record.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun r = RunProgram(builtProgram("isptool-sample-cli"), args, options);
        EXPECT_EQ(r.signal, 0) << r.err;
        EXPECT_EQ(r.exitCode, c.exit) << r.err;
        EXPECT_TRUE(lastLine(readText(record)).ends_with(std::string("\t") + c.result)) << readText(record);
        EXPECT_TRUE(fs::is_empty(tmp)) << "the private folder is left behind";
        if (!c.closedErr) {
            EXPECT_NE(r.err.find("some output was lost"), std::string::npos) << r.err;
        }
    }
}

TEST(Interrupt, WhenASecondSignalIsPartOfTheFirstRequest) {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    using std::chrono::microseconds;
    const std::chrono::nanoseconds t = seconds(1000);
    const std::chrono::nanoseconds window = cli::kSameStopRequestWindow;
    struct Case {
        const char* name;
        std::chrono::nanoseconds now;
        std::chrono::nanoseconds window;
        bool same;
    } cases[] = {
        {"at the same moment", t, window, true},
        {"`timeout`'s two kills, microseconds apart", t + microseconds(20), window, true},
        {"a busy machine's late delivery", t + window - milliseconds(1), window, true},
        {"taken on another thread before the first", t - microseconds(5), window, true},
        {"as long after as the window", t + window, window, false},
        {"a person's second Ctrl-C", t + seconds(2), window, false},
        {"no window: the next nanosecond", t + std::chrono::nanoseconds(1), std::chrono::nanoseconds(0), false},
        {"no window: on another thread at once", t - microseconds(5), std::chrono::nanoseconds(0), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cli::sameStopRequest(t, c.now, c.window), c.same) << c.name;
    }
    EXPECT_GE(window, milliseconds(100)) << "two signals sent at once can be taken that far apart on a busy machine";
    EXPECT_LE(window, seconds(1)) << "a deliberate second Ctrl-C must count";
}

// `timeout -s INT` signals the program and then its process group, a
// session's end sends SIGTERM and SIGHUP at once: the run stops as for one
// signal, with its record line. The program may take the second signal while
// the first one's handler runs or just after it: each way is tried several
// times (a long window here: the outcome must not hang on how busy the
// machine is; the window's length is the rule's test above).
TEST(Interrupt, SignalsThatComeTogetherAreOneRequest) {
    enum class Send { ProgramThenGroup, AfterTheFirstIsTaken };
    struct Case {
        const char* name;
        int first, second;
        Send how;
    } cases[] = {
        {"timeout -s INT: the program, then its group", SIGINT, SIGINT, Send::ProgramThenGroup},
        {"the same signal again once the first is taken", SIGINT, SIGINT, Send::AfterTheFirstIsTaken},
        {"a session's end: SIGTERM, then SIGHUP", SIGTERM, SIGHUP, Send::AfterTheFirstIsTaken},
    };
    constexpr int kRuns = 8;
    for (const Case& c : cases) {
        for (int run = 0; run < kRuns; ++run) {
            SCOPED_TRACE(std::string(c.name) + ", run " + std::to_string(run + 1));
            TempDir dir;
            const fs::path tmp = dir.path() / "tmp";
            fs::create_directories(tmp);
            const fs::path record = dir.path() / "record.txt";
            RunOptions options = whileProgramming(
                [&c](int pid) {
                    ::kill(pid, c.first);
                    if (c.how == Send::AfterTheFirstIsTaken) waitUntilTaken(pid, c.first);
                    ::kill(c.how == Send::ProgramThenGroup ? -pid : pid, c.second);
                },
                tmp);
            options.ownProcessGroup = true;
            const ProgramRun r = RunProgram(
                builtProgram("isptool-sample-cli"),
                {"program", "--simulate", "ZT32A05", "--record", record.string(), "--same-stop-request-ms", "600000"},
                options);
            // The code of the signal whose handler ran first: two handlers on
            // two threads may race. A signal taken only after the run has
            // stopped and said so finds the handlers gone and ends the
            // program: that is no longer "together", and nothing is lost.
            const bool eitherCode = r.exitCode == 128 + c.first || r.exitCode == 128 + c.second;
            const bool endedAfterTheRun = r.signal == c.first || r.signal == c.second;
            EXPECT_TRUE(eitherCode || endedAfterTheRun) << r.exitCode << " " << r.signal;
            EXPECT_NE(r.err.find("interrupted: the device is left in its boot loader"), std::string::npos)
                << "it did not wait for the run to stop\n" << r.err;
            EXPECT_TRUE(lastLine(readText(record)).ends_with("\tinterrupted")) << readText(record);
            EXPECT_TRUE(fs::is_empty(tmp)) << "the private folder is left behind";
        }
    }
}

// A second request, here without a window: every later signal is one.
TEST(Interrupt, ASecondRequestEndsTheProgramAtOnce) {
    TempDir dir;
    const fs::path fw = dir.path() / "fw.bin";
    ASSERT_TRUE(writeSampleFirmware(findChipByName("ZT32A05").value(), fw.string()));
    // Two different signals, so the second is not merged into a pending first.
    const ProgramRun r = RunProgram(builtProgram("isptool-cli"),
                                    {"program", "--chip", "ZT32A05", "--file", fw.string(), "--simulate", "ZT32A05",
                                     "--same-stop-request-ms", "0"},
                                    signalWhileProgramming({SIGINT, SIGTERM}, dir.path()));
    EXPECT_TRUE(r.exitCode == 130 || r.exitCode == 143) << r.exitCode << "\n" << r.out << r.err;
    EXPECT_EQ(r.err.find("interrupted:"), std::string::npos) << "it did not wait for the run to stop\n" << r.err;
}

}  // namespace
}  // namespace isp::test
