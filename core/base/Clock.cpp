#include "core/base/Clock.h"

#include <ctime>

namespace isp {
namespace {

std::int64_t monotonicMicros() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

class SystemClock final : public Clock {
public:
    std::int64_t nowMicros() override { return monotonicMicros(); }

    void sleepMs(std::int64_t ms) override {
        if (ms <= 0) return;
        timespec req{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
        timespec rem{};
        while (clock_nanosleep(CLOCK_MONOTONIC, 0, &req, &rem) != 0) req = rem;
    }

    void spinUntilMicros(std::int64_t deadline) override {
        while (monotonicMicros() < deadline) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
    }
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
