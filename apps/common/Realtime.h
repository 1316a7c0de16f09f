// What the update worker asks of the machine so that its waits hold on a busy
// one: the real-time scheduling class where the process may use it, else a
// raised priority, and its memory locked where that cannot starve it later.
//
// The choices are pure functions of what the process is granted, so they can
// be tried against every kind of station; `prepareWorkerThread` reads the
// grants, applies the choices and says what it obtained, for `-v`.
//
// Turning it off: ISPTOOL_REALTIME=off in the environment keeps the worker out
// of the real-time class and leaves memory unlocked (the priority raise
// stays). It can only take privileges away.
#pragma once

#include <cstdint>
#include <string>

namespace isp::apps {

// A resource limit with no bound.
inline constexpr std::uint64_t kUnlimited = UINT64_MAX;

// The worker's real-time priority: above every ordinary thread, below the
// kernel's threaded interrupt handlers (50) and far below the top, so the USB
// completions the worker waits for and the machine's own real-time work
// still come first.
inline constexpr int kWorkerRealtimePriority = 10;
// The niceness of the worker outside the real-time class.
inline constexpr int kWorkerNice = -10;

struct SchedulingGrants {
    bool realtimeWanted = true;     // false: ISPTOOL_REALTIME=off
    bool capSysNice = false;        // CAP_SYS_NICE in the effective set
    std::uint64_t rtprioLimit = 0;  // RLIMIT_RTPRIO, soft; kUnlimited
};

enum class SchedulingKind {
    RealTime,  // SCHED_RR at `priority`
    Nice,      // the ordinary class at niceness `priority`
};

struct SchedulingPlan {
    SchedulingKind kind = SchedulingKind::Nice;
    int priority = kWorkerNice;
    bool operator==(const SchedulingPlan&) const = default;
};

// SCHED_RR at kWorkerRealtimePriority with CAP_SYS_NICE; with only an
// RLIMIT_RTPRIO grant, at the lower of that and the limit; else the nice
// raise (which the kernel may still refuse; that is found out by trying).
SchedulingPlan chooseScheduling(const SchedulingGrants& grants);

struct MemoryGrants {
    bool wanted = true;               // false: ISPTOOL_REALTIME=off
    bool capIpcLock = false;          // CAP_IPC_LOCK in the effective set
    std::uint64_t memlockLimit = 0;   // RLIMIT_MEMLOCK, soft, bytes; kUnlimited
    std::uint64_t mappedBytes = 0;    // the process's whole address space now (VmSize)
};

enum class MemoryLock {
    None,
    Current,           // mlockall(MCL_CURRENT): what is mapped now
    CurrentAndFuture,  // mlockall(MCL_CURRENT | MCL_FUTURE)
};

// Locking future mappings makes every later mapping count against the limit,
// and one beyond it fails: an allocation in the middle of a run would fail.
// So future mappings are locked only where nothing bounds them (CAP_IPC_LOCK,
// or an unlimited RLIMIT_MEMLOCK); under a finite limit that holds the whole
// address space now with room to spare, only what is mapped now; else none.
// An address space that is unknown or larger than kMaxLockedBytes is never
// locked: locking makes every mapped page present, and a sanitizer build
// reserves terabytes it never touches.
MemoryLock chooseMemoryLock(const MemoryGrants& grants);

// Room left under a finite limit before the current mappings are locked.
inline constexpr std::uint64_t kMemlockHeadroomBytes = 16u << 20;
// Far above what the updater maps (tens of MiB; the window a few hundred).
inline constexpr std::uint64_t kMaxLockedBytes = std::uint64_t{4} << 30;

// What the worker obtained, in words for `-v`: "worker: SCHED_RR priority
// 10", "worker: nice -10", "worker: normal priority (...)"; "memory: locked",
// "memory: not locked (...)".
struct WorkerRealtime {
    std::string scheduling;
    std::string memory;
};

// Called first on the worker thread of a run: sets this thread's scheduling
// and, once per process, locks memory. Never fails the run; what it could not
// obtain it says in its result.
WorkerRealtime prepareWorkerThread();

// The effective capability set from /proc/self/status ("CapEff:\t<hex>");
// 0 when the text has no such line.
std::uint64_t parseEffectiveCapabilities(const std::string& status);
// "VmSize:\t  1234 kB" in bytes; 0 when absent.
std::uint64_t parseMappedBytes(const std::string& status);

}  // namespace isp::apps
