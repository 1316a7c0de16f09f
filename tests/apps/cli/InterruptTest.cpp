// Ctrl-C, SIGTERM and SIGHUP during `program`: the run stops after the transfer in
// flight, the record says so, the packed updater's temporary folder goes, and
// the exit code is the shell's for the signal. Real waits (the sample run
// takes seconds), so the signal lands while frames are going out.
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
