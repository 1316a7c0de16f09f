// A request to stop a long operation at its next safe point, made from
// another thread or from a signal handler (Ctrl-C): setting and reading it is
// one lock-free atomic operation. The operation looks at it between steps and
// frames, finishes the transfer in flight and ends as interrupted.
#pragma once

#include <atomic>

namespace isp {

class StopRequest {
public:
    // Safe in a signal handler.
    void request() noexcept { requested_.store(true, std::memory_order_relaxed); }
    bool requested() const noexcept { return requested_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> requested_{false};
    static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler sets it");
};

}  // namespace isp
