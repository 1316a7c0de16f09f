// Ctrl-C (SIGINT), SIGTERM and SIGHUP (the terminal or the session went
// away) while an update runs. The first one asks the run to stop: the transfer in flight finishes, the run ends at its next
// step or frame, the record line is written and temporary folders are
// removed on the way out. A second one ends the program at once.
#pragma once

#include "apps/common/ExitCodes.h"
#include "core/base/StopRequest.h"

namespace isp::cli {

class InterruptGuard {
public:
    // Installs the handlers; the destructor puts the previous ones back.
    InterruptGuard();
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
