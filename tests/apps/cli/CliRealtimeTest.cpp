// `isptool-cli program -v` says what the station granted its worker, and a
// station that may lock almost no memory still updates its device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/RunProgram.h"
#include "tests/support/SampleFirmware.h"
#include "tests/support/TempDir.h"

namespace isp::test {
namespace {

TEST(CliRealtime, ATinyMemlockLimitLeavesMemoryUnlockedAndTheUpdateSucceeds) {
    const std::optional<std::filesystem::path> prlimit = findOnPath("prlimit");
    const std::optional<std::filesystem::path> setpriv = findOnPath("setpriv");
    if (!prlimit || !setpriv) GTEST_SKIP() << "prlimit and setpriv (util-linux) are needed";
    TempDir dir;
    const std::string bin = (dir.path() / "fw.bin").string();
    ASSERT_TRUE(writeSampleFirmware(17, bin));

    // 64 KiB, soft and hard; CAP_IPC_LOCK (which every root process has)
    // taken out of the bounding set, so the limit binds.
    std::vector<std::string> args = {"--memlock=65536:65536"};
    if (geteuid() == 0) {
        args.insert(args.end(), {setpriv->string(), "--bounding-set", "-ipc_lock"});
    }
    args.insert(args.end(), {builtProgram("isptool-cli").string(), "program", "--chip", "ZT32A06", "--simulate",
                             "ZT32A06", "--virtual-time", "--quiet", "--verbose", "--file", bin});
    const ProgramRun r = RunProgram(*prlimit, args);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "Program successfully\n");
    // A sanitizer build says its address space is too large instead.
    EXPECT_NE(r.err.find("memory: not locked ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("worker: "), std::string::npos) << r.err;
}

TEST(CliRealtime, TurnedOffTheWorkerStaysOutOfTheRealTimeClass) {
    TempDir dir;
    const std::string bin = (dir.path() / "fw.bin").string();
    ASSERT_TRUE(writeSampleFirmware(17, bin));
    RunOptions options;
    options.environment = {{"ISPTOOL_REALTIME", "off"}};
    const ProgramRun r = RunProgram(builtProgram("isptool-cli"),
                                    {"program", "--chip", "ZT32A06", "--simulate", "ZT32A06", "--virtual-time",
                                     "--quiet", "--verbose", "--file", bin},
                                    options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("SCHED_"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("memory: not locked (turned off by ISPTOOL_REALTIME)"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace isp::test
