// The worker's scheduling and memory lock: what each kind of station gets,
// and that a station which may not lock its memory still runs.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apps/common/Realtime.h"

namespace isp::apps {
namespace {

// Checks how a worker's scheduling and memory lock are chosen and what the choice does to a
// running process. Tables feed made-up grants to the two choosing functions, and a fixed status
// text feeds the parsers. The last two tests call prepareWorkerThread() in forked children,
// because limits, capabilities, locks and environment changed there must not reach the test
// runner. Those children report through exit codes, which the parent turns into test results.
constexpr std::uint64_t kMiB = 1u << 20;

TEST(Realtime, SchedulingFollowsWhatTheProcessIsGranted) {
    struct Case {
        const char* station;
        SchedulingGrants grants;
        SchedulingPlan plan;
    };
    const SchedulingPlan niceRaise{SchedulingKind::Nice, kWorkerNice};
    // Grants read as: real time wanted, CAP_SYS_NICE held, rtprio limit. Without the capability
    // the limit caps the priority, so 1 gives 1 and 5 gives 5, while 99 gives
    // kWorkerRealtimePriority. With the capability a limit of 3 does not lower it.
    const std::vector<Case> cases = {
        {"nothing granted", {true, false, 0}, niceRaise},
        {"CAP_SYS_NICE", {true, true, 0}, {SchedulingKind::RealTime, kWorkerRealtimePriority}},
        {"CAP_SYS_NICE beside a low rtprio", {true, true, 3}, {SchedulingKind::RealTime, kWorkerRealtimePriority}},
        {"rtprio 99", {true, false, 99}, {SchedulingKind::RealTime, kWorkerRealtimePriority}},
        {"rtprio unlimited", {true, false, kUnlimited}, {SchedulingKind::RealTime, kWorkerRealtimePriority}},
        {"rtprio 1", {true, false, 1}, {SchedulingKind::RealTime, 1}},
        {"rtprio 5", {true, false, 5}, {SchedulingKind::RealTime, 5}},
        {"turned off, CAP_SYS_NICE", {false, true, kUnlimited}, niceRaise},
        {"turned off, rtprio", {false, false, 20}, niceRaise},
    };
    for (const Case& c : cases) EXPECT_EQ(chooseScheduling(c.grants), c.plan) << c.station;
}

TEST(Realtime, FutureMappingsAreLockedOnlyWhereNoLimitCanBeReached) {
    struct Case {
        const char* station;
        MemoryGrants grants;
        MemoryLock lock;
    };
    // Grants read as: locking wanted, CAP_IPC_LOCK held, memlock limit, bytes mapped now. With 40
    // MiB mapped, a 41 MiB limit leaves 1 MiB and nothing is locked; 64 MiB leaves 24 MiB and
    // current pages are. Future mappings are locked where the capability or an unlimited limit
    // removes the ceiling, but not when the mapped size is unknown (0) or as huge as 20 TiB.
    const std::vector<Case> cases = {
        {"Debian's default 8 MiB", {true, false, 8 * kMiB, 40 * kMiB}, MemoryLock::None},
        {"limit just over the mappings", {true, false, 41 * kMiB, 40 * kMiB}, MemoryLock::None},
        {"limit with room to spare", {true, false, 64 * kMiB, 40 * kMiB}, MemoryLock::Current},
        {"large limit", {true, false, 4096 * kMiB, 40 * kMiB}, MemoryLock::Current},
        {"mappings unknown", {true, false, 4096 * kMiB, 0}, MemoryLock::None},
        {"mappings unknown, CAP_IPC_LOCK", {true, true, kUnlimited, 0}, MemoryLock::None},
        {"a sanitizer build's 20 TiB, CAP_IPC_LOCK", {true, true, kUnlimited, 20ull << 40}, MemoryLock::None},
        {"a window's 900 MiB, CAP_IPC_LOCK", {true, true, 64 * 1024, 900 * kMiB}, MemoryLock::CurrentAndFuture},
        {"unlimited", {true, false, kUnlimited, 40 * kMiB}, MemoryLock::CurrentAndFuture},
        {"CAP_IPC_LOCK under a tiny limit", {true, true, 64 * 1024, 40 * kMiB}, MemoryLock::CurrentAndFuture},
        {"turned off, CAP_IPC_LOCK", {false, true, kUnlimited, 40 * kMiB}, MemoryLock::None},
    };
    for (const Case& c : cases) EXPECT_EQ(chooseMemoryLock(c.grants), c.lock) << c.station;
}

TEST(Realtime, ReadsCapabilitiesAndAddressSpaceFromProcStatus) {
    // VmPeak and CapPrm hold different values from VmSize and CapEff, so a parser that picks a
    // neighbouring line fails.
    const std::string status =
        "Name:\tisptool-cli\nVmPeak:\t   99999 kB\nVmSize:\t   41234 kB\nCapInh:\t0000000000000000\n"
        "CapPrm:\t000001ffffffffff\nCapEff:\t0000000000804000\nCapBnd:\t000001ffffffffff\n";
    // 0x804000 is bit 23 (CAP_SYS_NICE) plus bit 14 (CAP_IPC_LOCK).
    EXPECT_EQ(parseEffectiveCapabilities(status), 0x804000u);  // CAP_SYS_NICE and CAP_IPC_LOCK
    EXPECT_EQ(parseMappedBytes(status), 41234u * 1024);
    // The whole field name must match, not just its beginning; a missing field reads as 0.
    EXPECT_EQ(parseEffectiveCapabilities("CapEffX:\tff\n"), 0u);
    EXPECT_EQ(parseMappedBytes("Name:\tx\n"), 0u);
    EXPECT_EQ(parseEffectiveCapabilities(""), 0u);
}

// Drops CAP_IPC_LOCK from this process's effective set (allowed to anyone).
bool dropIpcLock() {
    // Version 3 carries 64 capability bits in two 32-bit entries, hence data[2]; pid 0 means the
    // caller.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    // CAP_IPC_LOCK is 14, so this clears bit 14 of entry 0. The other bits go back as capget
    // returned them.
    data[CAP_IPC_LOCK / 32].effective &= ~(1u << (CAP_IPC_LOCK % 32));
    return syscall(SYS_capset, &header, data) == 0;
}

std::uint64_t mappedBytesNow() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    std::string text;
    char buffer[4096];
    // Reads until fread returns 0, since a proc file does not tell its size beforehand. If the
    // file cannot be opened the text stays empty.
    for (std::size_t n; f != nullptr && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    if (f != nullptr) std::fclose(f);
    return parseMappedBytes(text);
}

// In a child process without CAP_IPC_LOCK: a memlock limit far too small, and
// one that holds what is mapped now but not what a run maps later; then what
// a run does after its worker starts: a large allocation and another thread.
// Locking future mappings under either limit would make those fail.
TEST(Realtime, AFiniteMemlockLimitNeverMakesALaterAllocationFail) {
    const std::uint64_t mapped = mappedBytesNow();
    // A zero here means the size was not found, and the second limit below would be built on
    // nothing.
    ASSERT_GT(mapped, 0u);
    bool notRaised = false;
    for (const std::uint64_t limit : {std::uint64_t{64 * 1024}, mapped + kMemlockHeadroomBytes + 8 * kMiB}) {
        // One child per limit: a lowered hard limit could not be raised again for the next round
        // without privilege.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Raising the hard limit needs CAP_SYS_RESOURCE: without it the
            // larger limit cannot be tried here.
            const rlimit finite{limit, limit};
            if (setrlimit(RLIMIT_MEMLOCK, &finite) != 0) _exit(77);
            // With CAP_IPC_LOCK the kernel ignores the memlock limit, so a run as root would prove
            // nothing. The limit and the drop both come before prepareWorkerThread(), which has to
            // work under them.
            if (!dropIpcLock()) _exit(10);
            (void)prepareWorkerThread();
            // 64 MiB, written in full; if future mappings were locked, this would count against
            // the limit.
            auto image = std::make_unique<std::vector<unsigned char>>(64 * kMiB, 0x5A);
            // The new thread's stack is a later mapping too, so starting it is part of the check.
            std::thread worker([&] { image->back() = 1; });
            worker.join();
            // _exit leaves without running the exit handlers or flushing the stdio buffers copied
            // from the test runner.
            _exit(image->back() == 1 ? 0 : 12);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "limit " << limit << ": signal " << WTERMSIG(status);
        // Exit code 77 means the limit could not be set. The skip waits until after the loop, so
        // the other limit is still tried.
        if (WEXITSTATUS(status) == 77) {
            notRaised = true;
            continue;
        }
        EXPECT_EQ(WEXITSTATUS(status), 0) << "limit " << limit;
    }
    if (notRaised) GTEST_SKIP() << "a memlock limit above the hard limit needs CAP_SYS_RESOURCE";
}

TEST(Realtime, TurnedOffByTheEnvironmentTheWorkerIsNotRealTime) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("ISPTOOL_REALTIME", "off", 1);
        const WorkerRealtime got = prepareWorkerThread();
        // Asks the kernel for the calling thread's policy, so the result does not rest on the
        // returned text alone.
        const int policy = sched_getscheduler(0);
        if (policy == SCHED_FIFO || policy == SCHED_RR) _exit(11);
        // Codes 11, 12 and 13 tell the parent whether the policy, the scheduling text or the
        // memory text was wrong.
        if (got.scheduling.find("turned off") == std::string::npos) _exit(12);
        if (got.memory != "memory: not locked (turned off by ISPTOOL_REALTIME)") _exit(13);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace isp::apps
