// Tells a program when USB devices arrive or leave, so a window can re-check
// for its device (and enable or disable Start) without polling.
//
// Every USB device counts, not only a target: what an event means for the
// program is the program's business. An event names the device by a path
// that is only meant for messages and for telling events apart (a sysfs
// device path on Linux, "sim:<n>" for the simulated device); it is not a
// path HidBackend::open accepts.
//
// Threads: a monitor owns no thread. start() opens a descriptor; fd() is
// readable exactly while events are pending, so the program watches it on its
// own event loop (poll(), a QSocketNotifier) and calls drain() when it fires.
// start(), fd() and drain() belong to one thread (the UI thread); only the
// simulated monitor also takes events from other threads.
//
// Not started: fd() is -1 and drain() returns nothing, so a program that does
// not care about arrivals (the command-line updater) can hold one unused.
//
// Implementations: udev or the kernel's uevents in platform/linux, the
// simulated backend's plug and unplug in sim/.
#pragma once

#include <string>
#include <vector>

#include "core/base/Result.h"

namespace isp {

enum class DeviceChange { Arrival, Removal };

// "arrival" or "removal", for logs and test output.
const char* deviceChangeName(DeviceChange change);

struct DeviceEvent {
    DeviceChange change = DeviceChange::Arrival;
    std::string device;  // e.g. "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2", "sim:3"

    bool operator==(const DeviceEvent&) const = default;
};

class DeviceMonitor {
public:
    virtual ~DeviceMonitor() = default;

    // Starts listening; events from then on are reported. Calling it again
    // once started does nothing. Fails (ErrorCode::Io, or PermissionDenied
    // when the system refuses the listening socket) when no source can be
    // opened; the monitor then stays unstarted.
    virtual Status start() = 0;

    // Readable (POLLIN) while events are pending; -1 until start() succeeds.
    // Owned by the monitor: do not read or close it.
    virtual int fd() const = 0;

    // Returns the pending events, oldest first, and clears them. Never blocks;
    // empty when nothing is pending or the monitor is not started. Messages
    // that cannot be read or do not concern a USB device are dropped.
    virtual std::vector<DeviceEvent> drain() = 0;

    // Which source reports the events ("udev", "kernel uevent", "simulated").
    virtual std::string name() const = 0;
};

}  // namespace isp
