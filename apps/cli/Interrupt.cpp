#include "apps/cli/Interrupt.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

namespace isp::cli {

namespace {

StopRequest gStop;
std::atomic<int> gSignal{0};
// When the first signal came, in nanoseconds on the monotonic clock; 0 before it.
std::atomic<std::int64_t> gFirstAt{0};
// Set before the handlers go in.
bool gNewlineOnStdout = false;  // a terminal's progress line ends first
std::chrono::nanoseconds gSameRequest{0};
struct sigaction gPreviousInt, gPreviousTerm, gPreviousHup;
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler sets it");
static_assert(std::atomic<std::int64_t>::is_always_lock_free, "a signal handler sets it");
static_assert(exitCodeOfSignal(SIGINT) == apps::kExitInterruptedByInt);
static_assert(exitCodeOfSignal(SIGTERM) == apps::kExitInterruptedByTerm);
static_assert(exitCodeOfSignal(SIGHUP) == apps::kExitInterruptedByHup);

// clock_gettime is async-signal-safe; the clocks of <chrono> are not said to be.
std::int64_t monotonicNanos() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void onSignal(int signal) {
    const int savedErrno = errno;
    const std::int64_t now = std::max<std::int64_t>(monotonicNanos(), 1);  // 0 stands for "none yet"
    std::int64_t first = 0;
    if (gFirstAt.compare_exchange_strong(first, now)) {
        gSignal.store(signal);
        gStop.request();
    } else if (!sameStopRequest(std::chrono::nanoseconds(first), std::chrono::nanoseconds(now), gSameRequest)) {
        // A second request: at once, with the progress line ended.
        if (gNewlineOnStdout) (void)!::write(STDOUT_FILENO, "\n", 1);
        ::_exit(exitCodeOfSignal(signal));
    }
    errno = savedErrno;
}

}  // namespace

InterruptGuard::InterruptGuard(std::chrono::nanoseconds sameRequest) {
    gNewlineOnStdout = ::isatty(STDOUT_FILENO) == 1;
    gSameRequest = sameRequest;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read waiting on the terminal (the X'tal question) returns.
    action.sa_flags = 0;
    ::sigaction(SIGINT, &action, &gPreviousInt);
    ::sigaction(SIGTERM, &action, &gPreviousTerm);
    ::sigaction(SIGHUP, &action, &gPreviousHup);
}

InterruptGuard::~InterruptGuard() {
    ::sigaction(SIGINT, &gPreviousInt, nullptr);
    ::sigaction(SIGTERM, &gPreviousTerm, nullptr);
    ::sigaction(SIGHUP, &gPreviousHup, nullptr);
}

void ignoreClosedOutput() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

const StopRequest& InterruptGuard::stop() const { return gStop; }

int InterruptGuard::signal() const { return gSignal.load(); }

}  // namespace isp::cli
