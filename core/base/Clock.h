// The one clock every wait of the updater goes through.
//
// Protocol waits are of two sorts: a sleep and a busy-wait on a monotonic
// high-resolution counter, for waits that must not overshoot. Every wait
// lasts at least its length. Production code uses `systemClock()`; tests and
// the simulated device use a `VirtualClock`, where a wait advances virtual
// time at once and is recorded, so a test can assert every wait exactly.
#pragma once

#include <cstdint>
#include <mutex>

namespace isp {

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic time in microseconds since an arbitrary origin.
    virtual std::int64_t nowMicros() = 0;
    // Sleep at least `ms` milliseconds.
    virtual void sleepMs(std::int64_t ms) = 0;
    // Wait until nowMicros() >= deadlineMicros, ending as close to it as the
    // machine allows.
    virtual void spinUntilMicros(std::int64_t deadlineMicros) = 0;

    // Busy-wait `ms` milliseconds from now, without sleeping.
    void spin(std::int64_t ms) { spinUntilMicros(nowMicros() + ms * 1000); }
    // Sleep `ms`, then busy-wait a further `ms` measured from the moment the
    // sleep returned: about twice `ms` in all, the tail exact.
    void delay(std::int64_t ms) {
        sleepMs(ms);
        spin(ms);
    }
};

// CLOCK_MONOTONIC. Every wait runs to an absolute deadline. A sleep sleeps to
// `kSystemClockSpinMarginMicros` before it (a signal that cuts the sleep short
// sends it back to sleep to the same deadline), then busy-waits the rest, so
// it never ends early and its wake-up latency falls inside the margin. A
// busy-wait on a thread of the real-time class (SCHED_FIFO, SCHED_RR) does
// the same, so a long one keeps the core only for its last moments; on any
// other thread it spins throughout, because such a thread, once asleep, may
// wake long after its deadline on a busy machine.
Clock& systemClock();

// Long enough for a thread of the real-time class to be woken and running
// again on a loaded machine, short enough that the busy tail of each of a
// run's thousand-odd waits costs little processor time.
inline constexpr std::int64_t kSystemClockSpinMarginMicros = 300;

// Time only moves when someone waits (or calls advance). Thread-safe, so a
// simulated device on another thread may read it.
class VirtualClock final : public Clock {
public:
    std::int64_t nowMicros() override;
    void sleepMs(std::int64_t ms) override;
    void spinUntilMicros(std::int64_t deadlineMicros) override;

    void advanceMicros(std::int64_t us);
    std::int64_t sleptMicros() const;
    std::int64_t spunMicros() const;
    std::int64_t sleepCount() const;
    std::int64_t spinCount() const;
    void resetCounters();

private:
    mutable std::mutex mutex_;
    std::int64_t now_ = 0;
    std::int64_t slept_ = 0;
    std::int64_t spun_ = 0;
    std::int64_t sleeps_ = 0;
    std::int64_t spins_ = 0;
};

}  // namespace isp
