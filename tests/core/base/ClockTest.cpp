// The system clock's waits never end before their deadline, signals or not,
// in the ordinary and the real-time scheduling class. Real time, but a test
// of correctness: the waits are short and only their lower bound is checked.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <thread>

#include "core/base/Clock.h"

namespace isp {
namespace {

std::atomic<int> gSignals{0};
void countSignal(int) { gSignals.fetch_add(1); }

std::int64_t nanosNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Interrupts the waiting thread with SIGUSR1 (no SA_RESTART: a sleep returns
// EINTR) about every half millisecond while it lives.
class SignalStorm {
public:
    SignalStorm() : target_(pthread_self()) {
        struct sigaction action{};
        action.sa_handler = countSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGUSR1, &action, &previous_);
        sender_ = std::thread([this] {
            while (!stop_.load()) {
                pthread_kill(target_, SIGUSR1);
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
    }
    ~SignalStorm() {
        stop_.store(true);
        sender_.join();
        sigaction(SIGUSR1, &previous_, nullptr);
    }

private:
    pthread_t target_;
    struct sigaction previous_{};
    std::atomic<bool> stop_{false};
    std::thread sender_;
};

std::int64_t threadCpuNanos() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Every kind of wait of 20 ms, each measured on its own reading of the clock.
// In the real-time class a busy-wait sleeps too: a real-time thread that
// spun out every wait would hold its core for the whole run, and the kernel
// would throttle it (stalls of 50 ms in every second).
void expectNoWaitEndsEarly(const char* where, bool realTime) {
    Clock& clock = systemClock();
    constexpr std::int64_t kMs = 20;
    for (int round = 0; round < 2; ++round) {
        std::int64_t start = nanosNow();
        const std::int64_t cpuStart = threadCpuNanos();
        clock.sleepMs(kMs);
        EXPECT_GE(nanosNow() - start, kMs * 1000000) << where << ": sleepMs";
        // A sleep cut short by a signal goes back to sleep: it does not spin
        // out the rest (loose bound: the spin tail is a fraction of this).
        EXPECT_LT(threadCpuNanos() - cpuStart, kMs * 1000000 / 2) << where << ": sleepMs spun";

        start = nanosNow();
        const std::int64_t spinCpuStart = threadCpuNanos();
        clock.spin(kMs);
        EXPECT_GE(nanosNow() - start, kMs * 1000000) << where << ": spin";
        if (realTime) {
            EXPECT_LT(threadCpuNanos() - spinCpuStart, kMs * 1000000 / 2) << where << ": spin spun throughout";
        }

        const std::int64_t deadline = clock.nowMicros() + kMs * 1000;
        clock.spinUntilMicros(deadline);
        EXPECT_GE(nanosNow(), deadline * 1000) << where << ": spinUntilMicros";
        EXPECT_GE(clock.nowMicros(), deadline) << where;

        start = nanosNow();
        clock.delay(kMs / 2);
        EXPECT_GE(nanosNow() - start, kMs * 1000000) << where << ": delay";
    }
}

TEST(SystemClock, NoWaitEndsBeforeItsDeadlineWhileSignalsInterruptIt) {
    gSignals.store(0);
    {
        const SignalStorm storm;
        expectNoWaitEndsEarly("ordinary class", false);
    }
    EXPECT_GT(gSignals.load(), 10);  // the sleeps were interrupted, many times

    // As the updater's worker asks for it: with the reset-on-fork flag.
    sched_param param{};
    param.sched_priority = 1;
    if (sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &param) != 0)
        GTEST_SKIP() << "no permission for real-time scheduling: that half not tried";
    gSignals.store(0);
    {
        const SignalStorm storm;
        expectNoWaitEndsEarly("SCHED_RR", true);
    }
    param.sched_priority = 0;
    sched_setscheduler(0, SCHED_OTHER, &param);
    EXPECT_GT(gSignals.load(), 10);
}

TEST(SystemClock, ZeroAndPastDeadlinesReturnAtOnce) {
    Clock& clock = systemClock();
    const std::int64_t start = nanosNow();
    clock.sleepMs(0);
    clock.sleepMs(-5);
    clock.spinUntilMicros(clock.nowMicros() - 1000000);
    // A wait taken as unsigned or wrapped would last days; 30 s leaves room
    // for a machine busy elsewhere.
    EXPECT_LT(nanosNow() - start, 30'000'000'000LL);
}

}  // namespace
}  // namespace isp
