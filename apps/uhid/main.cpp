// isptool-uhid: the simulated device as a real HID device of this machine's
// kernel, through /dev/uhid (module uhid). It takes the same
// MODEL[:key=value,...] text as --simulate and runs until it is stopped
// (SIGTERM, SIGINT), answering the feature reports of every program that
// opens its hidraw node. One line on stdout each time a device appears or
// goes, so a script can follow it.
#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "apps/uhid/UhidBridge.h"
#include "core/base/Clock.h"
#include "sim/SimBackend.h"
#include "sim/SimDescription.h"

namespace {

// Written by the signal handler and read by the loop in run(). volatile sig_atomic_t is the type a
// handler may store to without the loop seeing a half-written or cached value.
volatile std::sig_atomic_t stopRequested = 0;

void onStopSignal(int) { stopRequested = 1; }

void installStopHandlers() {
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: poll() returns at once
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

// Compares the state before sync() with the state after it, so a line goes out only when the two
// differ. A device that stays present prints nothing, however often the loop turns.
void tellChange(std::size_t index, const isp::uhid::UhidBridge& bridge, bool wasCreated) {
    if (bridge.created() == wasCreated) return;
    const isp::HidDeviceInfo& d = bridge.current();
    std::printf("device %zu %s %04X:%04X %s feature-length=%d report-id=%d\n", index,
                bridge.created() ? "present" : "gone", d.vid, d.pid, d.path.c_str(), d.feature_report_length,
                d.feature_report_id);
    // stdout is fully buffered when it is a pipe; without the flush a following script would see
    // the line late or only at exit.
    std::fflush(stdout);
}

// Returns 2 for a description that cannot be used, 1 when opening the node, a bridge or poll()
// fails, and 0 after a stop signal.
int run(const std::string& uhidPath, const std::string& description) {
    auto created = isp::sim::createFromDescription(description, isp::systemClock());
    if (!created) {
        std::fprintf(stderr, "isptool-uhid: simulated device \"%s\": %s\n", description.c_str(),
                     created.error().message.c_str());
        return 2;
    }
    // Declared before the bridges, which are given a reference to it: locals are destroyed in
    // reverse order, so on an early return the bridges still go first.
    std::unique_ptr<isp::sim::SimBackend> backend = std::move(*created);

    std::vector<std::unique_ptr<isp::uhid::UhidBridge>> bridges;
    for (std::size_t i = 0; i < backend->deviceCount(); ++i) {
        // The kernel ties one uhid device to one open file, so each simulated device needs a
        // descriptor of its own.
        const int fd = ::open(uhidPath.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            // Saved at once, because later library calls may change errno before both uses below.
            const int err = errno;
            std::fprintf(stderr, "isptool-uhid: cannot open %s: %s%s\n", uhidPath.c_str(), std::strerror(err),
                         err == ENOENT ? " (is the uhid module loaded? modprobe uhid)"
                         : err == EACCES ? " (it is usually root's only)"
                                         : "");
            return 1;
        }
        bridges.push_back(std::make_unique<isp::uhid::UhidBridge>(fd, *backend, backend->device(i)));
    }

    // Until here a signal still has its default action and simply ends the process; from here on
    // it ends the loop, so the counts and the orderly teardown below are reached.
    installStopHandlers();
    int rc = 0;
    while (!stopRequested) {
        // -1 lets poll() sleep without a limit. The smallest non-negative wait wins: waits of -1,
        // 500 and 200 give 200.
        int timeoutMs = -1;
        // Rebuilt in each round in the order of bridges, so that fds[i] belongs to bridges[i] in
        // the event loop below.
        std::vector<pollfd> fds;
        for (std::size_t i = 0; i < bridges.size() && rc == 0; ++i) {
            const bool was = bridges[i]->created();
            if (isp::Status s = bridges[i]->sync(); !s) {
                std::fprintf(stderr, "isptool-uhid: %s\n", s.error().message.c_str());
                rc = 1;
            }
            // Runs even when sync() has just failed, so a change made before the failure is still
            // told.
            tellChange(i, *bridges[i], was);
            const int wait = bridges[i]->waitMs();
            if (wait >= 0 && (timeoutMs < 0 || wait < timeoutMs)) timeoutMs = wait;
            fds.push_back(pollfd{bridges[i]->fd(), POLLIN, 0});
        }
        if (rc != 0) break;
        const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
        if (ready < 0) {
            // A signal interrupted the wait: going back to the loop condition tests stopRequested,
            // and any other signal just starts a new round.
            if (errno == EINTR) continue;
            std::fprintf(stderr, "isptool-uhid: poll: %s\n", std::strerror(errno));
            rc = 1;
            break;
        }
        for (std::size_t i = 0; i < fds.size() && rc == 0; ++i) {
            // poll() reports POLLHUP and POLLERR without being asked. They go to handleEvent() as
            // well, since skipping them would make poll() return at once again and again.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            if (isp::Status s = bridges[i]->handleEvent(); !s) {
                std::fprintf(stderr, "isptool-uhid: %s\n", s.error().message.c_str());
                rc = 1;
            }
        }
    }
    // Reached after a stop and after a failure alike. It must come before the clear() below, which
    // destroys the counters with their bridges.
    for (std::size_t i = 0; i < bridges.size(); ++i) {
        const isp::uhid::BridgeCounts& c = bridges[i]->counts();
        std::fprintf(stderr,
                     "isptool-uhid: device %zu: %d set-report, %d get-report, %d failed, %d unanswered, "
                     "%d created, %d destroyed\n",
                     i, c.setReports, c.getReports, c.failedReports, c.unanswered, c.creates, c.destroys);
    }
    bridges.clear();  // destroys the kernel devices before the simulated ones
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"isptool-uhid - the simulated device as a real HID device of this kernel, through /dev/uhid"};
    app.set_version_flag("--version", std::string("isptool-uhid ") + ISPTOOL_VERSION);
    std::string uhidPath = "/dev/uhid";
    std::string description;
    app.add_option("--uhid", uhidPath, "The uhid device node")->capture_default_str();
    app.add_option("device", description, "Simulated device MODEL[:key=value,...] (as --simulate takes it)")
        ->required();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version also arrive here as exceptions, and exit() gives 0 for them. Its
        // other codes become 2, the same as for a bad device description.
        const int rc = app.exit(e);
        return rc == 0 ? 0 : 2;
    }
    return run(uhidPath, description);
}
