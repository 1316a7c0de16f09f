#include "core/base/Clock.h"

#include <sched.h>

#include <cerrno>
#include <ctime>

namespace isp {
namespace {

constexpr std::int64_t kNanosPerSecond = 1000000000;

std::int64_t monotonicNanos() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
}

// A thread of the real-time class is running again within microseconds of
// its wake-up, whatever else the machine does. Any other thread that sleeps
// may find the core taken when it wakes, on a busy machine for milliseconds.
bool inRealTimeClass() {
    // Without the reset-on-fork flag, which a real-time thread may carry.
    const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    return policy == SCHED_FIFO || policy == SCHED_RR;
}

// Sleeps to `deadline` (monotonic nanoseconds) less the margin, then spins
// the rest. The sleep is absolute, so being cut short by a signal and going
// back to sleep costs nothing: the deadline does not move.
void waitUntilNanos(std::int64_t deadline, bool maySleep) {
    const std::int64_t wakeAt = deadline - kSystemClockSpinMarginMicros * 1000;
    if (maySleep && monotonicNanos() < wakeAt) {
        const timespec ts{static_cast<time_t>(wakeAt / kNanosPerSecond), static_cast<long>(wakeAt % kNanosPerSecond)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
    }
    while (monotonicNanos() < deadline) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

class SystemClock final : public Clock {
public:
    // Rounded up: a wait to a deadline counted from this reading (spin(ms))
    // then lasts at least its length, never a fraction of a microsecond less.
    std::int64_t nowMicros() override { return (monotonicNanos() + 999) / 1000; }

    void sleepMs(std::int64_t ms) override {
        if (ms <= 0) return;
        // From the nanosecond reading, not from nowMicros(): a deadline from
        // a reading rounded down could end the sleep up to a microsecond early.
        waitUntilNanos(monotonicNanos() + ms * 1000000, true);
    }

    // A busy-wait is there so that the wait does not overshoot: only a
    // real-time thread, sure to be woken in time, sleeps through most of it.
    void spinUntilMicros(std::int64_t deadline) override { waitUntilNanos(deadline * 1000, inRealTimeClass()); }
};

}  // namespace

Clock& systemClock() {
    static SystemClock clock;
    return clock;
}

std::int64_t VirtualClock::nowMicros() {
    std::lock_guard lock(mutex_);
    return now_;
}

void VirtualClock::sleepMs(std::int64_t ms) {
    std::lock_guard lock(mutex_);
    ++sleeps_;
    if (ms <= 0) return;
    now_ += ms * 1000;
    slept_ += ms * 1000;
}

void VirtualClock::spinUntilMicros(std::int64_t deadline) {
    std::lock_guard lock(mutex_);
    ++spins_;
    if (deadline <= now_) return;
    spun_ += deadline - now_;
    now_ = deadline;
}

void VirtualClock::advanceMicros(std::int64_t us) {
    std::lock_guard lock(mutex_);
    now_ += us;
}

std::int64_t VirtualClock::sleptMicros() const {
    std::lock_guard lock(mutex_);
    return slept_;
}
std::int64_t VirtualClock::spunMicros() const {
    std::lock_guard lock(mutex_);
    return spun_;
}
std::int64_t VirtualClock::sleepCount() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}
std::int64_t VirtualClock::spinCount() const {
    std::lock_guard lock(mutex_);
    return spins_;
}
void VirtualClock::resetCounters() {
    std::lock_guard lock(mutex_);
    slept_ = spun_ = sleeps_ = spins_ = 0;
}

}  // namespace isp
