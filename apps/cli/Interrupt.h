// Ctrl-C (SIGINT), SIGTERM and SIGHUP (the terminal or the session went
// away) while an update runs. The first one asks the run to stop: the
// transfer in flight finishes, the run ends at its next step or frame, the
// record line is written and temporary folders are removed on the way out.
// A second request ends the program at once.
//
// Signals that come together are one request: `timeout -s INT` signals the
// program and then its process group, a session's end sends SIGTERM and
// SIGHUP at once, and a closed terminal's SIGHUP comes from the kernel and
// again from the shell. Only a signal that comes later than a short window
// after the first is a second request, as a person's second Ctrl-C is.
#pragma once

#include <chrono>

#include "apps/common/ExitCodes.h"
#include "core/base/StopRequest.h"

namespace isp::cli {

// How long after the first signal another one is still part of its request.
// Long enough for a busy machine to deliver two signals sent at once, short
// enough that a deliberate second Ctrl-C is one; a quick double press
// counts once, which costs nothing, as the first already stops the run.
inline constexpr std::chrono::milliseconds kSameStopRequestWindow{500};

// Whether a signal at `now` is part of the request whose first signal came
// at `first` (both on the monotonic clock): within `window` after it, or
// read before it (two handlers on two threads at once). A window of zero
// makes every later signal a second request.
constexpr bool sameStopRequest(std::chrono::nanoseconds first, std::chrono::nanoseconds now,
                               std::chrono::nanoseconds window) {
    return window > std::chrono::nanoseconds::zero() && now - first < window;
}

class InterruptGuard {
public:
    // Installs the handlers; the destructor puts the previous ones back.
    // `sameRequest`: the window of sameStopRequest.
    explicit InterruptGuard(std::chrono::nanoseconds sameRequest = kSameStopRequestWindow);
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    // Set by the first signal.
    const StopRequest& stop() const;
    // The signal received first; 0 when none.
    int signal() const;
};

// A closed output (`| head`, a log reader that went away) does not end the
// program: from here on SIGPIPE is ignored and a write there fails instead,
// so a run goes on to its end and its record line. For the rest of the
// process: the buffered output is written once more at exit.
void ignoreClosedOutput();

// The exit code of a program that stopped on `signal` is in the shared table.
using apps::exitCodeOfSignal;

}  // namespace isp::cli
