// Ctrl-C, SIGTERM and SIGHUP during `program`: the run stops after the
// transfer in flight, the record says so, the packed updater's temporary
// folder goes, and the exit code is the shell's for the signal. Real waits
// (the sample run takes seconds), so the signal lands while frames are going
// out. A closed output (SIGPIPE) stops nothing.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/RunProgram.h"
#include "tests/support/SampleFirmware.h"
#include "tests/support/TempDir.h"

namespace isp::test {
namespace {

namespace fs = std::filesystem;

// Sends `signals` once the program has started programming.
RunOptions signalWhileProgramming(std::vector<int> signals, const fs::path& tmp) {
    RunOptions options;
    options.environment = {{"TMPDIR", tmp.string()}};
    options.onOutput = [signals, sent = false](int pid, const std::string& out, const std::string&) mutable {
        if (sent || out.find("Programming") == std::string::npos) return;
        sent = true;
        for (int s : signals) ::kill(pid, s);
    };
    return options;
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

TEST(Interrupt, ASecondSignalEndsTheProgramAtOnce) {
    TempDir dir;
    const fs::path fw = dir.path() / "fw.bin";
    ASSERT_TRUE(writeSampleFirmware(findChipByName("ZT32A05").value(), fw.string()));
    // Two different signals, so the second is not merged into a pending first.
    const ProgramRun r =
        RunProgram(builtProgram("isptool-cli"),
                   {"program", "--chip", "ZT32A05", "--file", fw.string(), "--simulate", "ZT32A05"},
                   signalWhileProgramming({SIGINT, SIGTERM}, dir.path()));
    EXPECT_TRUE(r.exitCode == 130 || r.exitCode == 143) << r.exitCode << "\n" << r.out << r.err;
    EXPECT_EQ(r.err.find("interrupted:"), std::string::npos) << "it did not wait for the run to stop\n" << r.err;
}

}  // namespace
}  // namespace isp::test
