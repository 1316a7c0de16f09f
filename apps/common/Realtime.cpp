/*
 * Prepares the thread that calls it for work that has to keep time. The process status text and
 * two resource limits are read into plain grant structs, pure functions turn those into a choice,
 * and the apply functions make the system calls and put the outcome into words. Scheduling is set
 * for each calling thread, while the memory lock is tried once and its text reused by later
 * callers. A refused call ends in a weaker setting and a reason, not in an error.
 */
#include "apps/common/Realtime.h"

#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>

namespace isp::apps {
namespace {

// Bit numbers of CAP_IPC_LOCK and CAP_SYS_NICE in the Linux capability mask, tested by shifting
// the mask right.
constexpr int kCapIpcLock = 14;
constexpr int kCapSysNice = 23;

std::uint64_t limitValue(rlim_t value) { return value == RLIM_INFINITY ? kUnlimited : static_cast<std::uint64_t>(value); }

std::uint64_t softLimit(int resource) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0) return 0;
    return limitValue(limit.rlim_cur);
}

std::string readProcStatus() {
    std::ifstream in("/proc/self/status");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The value after "Name:" on its own line, or empty.
std::string_view fieldOf(std::string_view status, std::string_view name) {
    std::size_t at = 0;
    while (at < status.size()) {
        // On a last line without a newline, find gives npos; the clamp to size() keeps `end + 1`
        // from wrapping to 0, which would start the search over for ever.
        const std::size_t end = std::min(status.find('\n', at), status.size());
        const std::string_view line = status.substr(at, end - at);
        // The length test comes first so that the colon's index lies within the line; the colon
        // keeps a longer field name with the same start from matching.
        if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == ':') {
            std::string_view value = line.substr(name.size() + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            return value;
        }
        at = end + 1;
    }
    return {};
}

// ISPTOOL_REALTIME=off (or 0, no) turns the real-time class and the memory
// lock off; anything else, or nothing, leaves them on.
bool realtimeWanted() {
    const char* value = std::getenv("ISPTOOL_REALTIME");
    if (value == nullptr) return true;
    const std::string_view v(value);
    return v != "off" && v != "0" && v != "no";
}

// Rounds down to whole units: 1536 MiB reads "1 GiB", and anything below 1024 bytes "0 KiB".
std::string sizeText(std::uint64_t bytes) {
    if (bytes >= (std::uint64_t{1} << 30)) return std::to_string(bytes >> 30) + " GiB";
    if (bytes >= (1u << 20)) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes >> 10) + " KiB";
}

// Tries the real-time class first and, when that is not planned or the kernel refuses it, the
// raised niceness; `whyNot` carries the reason along so that the final text explains the step
// down.
std::string applyScheduling(const SchedulingGrants& grants) {
    const SchedulingPlan plan = chooseScheduling(grants);
    std::string whyNot;
    if (plan.kind == SchedulingKind::RealTime) {
        // Reset on fork: a program this thread might start does not inherit
        // the class. The bound on a spinning real-time thread is the
        // kernel's: real-time threads get at most sched_rt_runtime_us of each
        // sched_rt_period_us (95 % by default), and the worker sleeps all but
        // the last moments of every wait.
        sched_param param{};
        param.sched_priority = plan.priority;
        if (sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0)
            return "worker: SCHED_RR priority " + std::to_string(plan.priority);
        whyNot = std::string("real-time scheduling refused: ") + std::strerror(errno);
    } else if (!grants.realtimeWanted) {
        whyNot = "real-time scheduling turned off by ISPTOOL_REALTIME";
    } else {
        whyNot = "no permission for real-time scheduling";
    }
    // Niceness is per thread on Linux: this raises the worker alone.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kWorkerNice) == 0)
        return "worker: nice " + std::to_string(kWorkerNice) + " (" + whyNot + ")";
    return "worker: normal priority (" + whyNot + ", nor to raise the priority)";
}

std::string applyMemoryLock(const MemoryGrants& grants) {
    switch (chooseMemoryLock(grants)) {
        case MemoryLock::CurrentAndFuture:
            if (mlockall(MCL_CURRENT | MCL_FUTURE) == 0) return "memory: locked";
            return std::string("memory: not locked (") + std::strerror(errno) + ")";
        case MemoryLock::Current:
            if (mlockall(MCL_CURRENT) == 0) return "memory: locked as mapped at the start of the run";
            return std::string("memory: not locked (") + std::strerror(errno) + ")";
        case MemoryLock::None:
            break;
    }
    // These tests follow the order in which chooseMemoryLock rejects, so what is left for the last
    // text is a finite limit; it may be above the mapped size yet short of the headroom.
    if (!grants.wanted) return "memory: not locked (turned off by ISPTOOL_REALTIME)";
    if (grants.mappedBytes == 0) return "memory: not locked (the process's size is unknown)";
    if (grants.mappedBytes > kMaxLockedBytes)
        return "memory: not locked (the process maps " + sizeText(grants.mappedBytes) + ", too much to lock)";
    return "memory: not locked (RLIMIT_MEMLOCK " + sizeText(grants.memlockLimit) +
           " is too small for the process's " + sizeText(grants.mappedBytes) + ")";
}

}  // namespace

SchedulingPlan chooseScheduling(const SchedulingGrants& grants) {
    if (grants.realtimeWanted) {
        if (grants.capSysNice) return {SchedulingKind::RealTime, kWorkerRealtimePriority};
        if (grants.rtprioLimit >= 1) {
            // The minimum is taken in 64 bits before narrowing, so kUnlimited gives 10 rather than
            // a mangled int; a limit of 5 gives 5.
            const auto limit = static_cast<int>(std::min<std::uint64_t>(grants.rtprioLimit, kWorkerRealtimePriority));
            return {SchedulingKind::RealTime, limit};
        }
    }
    return {SchedulingKind::Nice, kWorkerNice};
}

MemoryLock chooseMemoryLock(const MemoryGrants& grants) {
    if (!grants.wanted || grants.mappedBytes == 0 || grants.mappedBytes > kMaxLockedBytes) return MemoryLock::None;
    if (grants.capIpcLock || grants.memlockLimit == kUnlimited) return MemoryLock::CurrentAndFuture;
    // Comparing first keeps the unsigned subtraction from wrapping. With 40 MiB mapped, a limit of
    // 64 MiB leaves 24 and is enough; one of 50 leaves 10, below the 16 asked for, and nothing is
    // locked.
    if (grants.memlockLimit >= grants.mappedBytes &&
        grants.memlockLimit - grants.mappedBytes >= kMemlockHeadroomBytes)
        return MemoryLock::Current;
    return MemoryLock::None;
}

std::uint64_t parseEffectiveCapabilities(const std::string& status) {
    const std::string_view hex = fieldOf(status, "CapEff");
    std::uint64_t value = 0;
    for (const char c : hex) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            break;
        }
        // Each digit shifts in four bits: 0000000000804000 ends as 0x804000, with bits 14 and 23
        // set.
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    return value;
}

std::uint64_t parseMappedBytes(const std::string& status) {
    const std::string_view text = fieldOf(status, "VmSize");
    std::uint64_t kib = 0;
    for (const char c : text) {
        // The digits end at the space before "kB", so "1234 kB" gives 1234 and the result is
        // 1263616 bytes; an absent field leaves 0, which chooseMemoryLock takes as unknown.
        if (c < '0' || c > '9') break;
        kib = kib * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return kib * 1024;
}

WorkerRealtime prepareWorkerThread() {
    const std::string status = readProcStatus();
    const std::uint64_t caps = parseEffectiveCapabilities(status);
    const bool wanted = realtimeWanted();

    WorkerRealtime result;
    SchedulingGrants scheduling;
    scheduling.realtimeWanted = wanted;
    scheduling.capSysNice = ((caps >> kCapSysNice) & 1) != 0;
    scheduling.rtprioLimit = softLimit(RLIMIT_RTPRIO);
    result.scheduling = applyScheduling(scheduling);

    // Once per process: the lock stays for the rest of it, and a second
    // worker (the next run of the window) has nothing to add.
    static std::once_flag locked;
    static std::string memory;
    // A second thread arriving during the first call waits here, so `memory` is complete when it
    // is copied below.
    std::call_once(locked, [&] {
        MemoryGrants grants;
        grants.wanted = wanted;
        grants.capIpcLock = ((caps >> kCapIpcLock) & 1) != 0;
        grants.memlockLimit = softLimit(RLIMIT_MEMLOCK);
        grants.mappedBytes = parseMappedBytes(status);
        memory = applyMemoryLock(grants);
    });
    result.memory = memory;
    return result;
}

}  // namespace isp::apps
