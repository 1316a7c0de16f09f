#include "apps/cli/Interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace isp::cli {

namespace {

StopRequest gStop;
std::atomic<int> gSignal{0};
bool gNewlineOnStdout = false;  // set before the handlers go in; a terminal's progress line ends first
struct sigaction gPreviousInt, gPreviousTerm, gPreviousHup;
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler sets it");
static_assert(exitCodeOfSignal(SIGINT) == apps::kExitInterruptedByInt);
static_assert(exitCodeOfSignal(SIGTERM) == apps::kExitInterruptedByTerm);
static_assert(exitCodeOfSignal(SIGHUP) == apps::kExitInterruptedByHup);

void onSignal(int signal) {
    int none = 0;
    if (!gSignal.compare_exchange_strong(none, signal)) {
        // The second one: at once, with the progress line ended.
        if (gNewlineOnStdout) (void)!::write(STDOUT_FILENO, "\n", 1);
        ::_exit(exitCodeOfSignal(signal));
    }
    gStop.request();
}

}  // namespace

InterruptGuard::InterruptGuard() {
    gNewlineOnStdout = ::isatty(STDOUT_FILENO) == 1;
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
