// Arrivals and removals of the simulated devices of one SimBackend, behind
// the same interface as the Linux monitor: a device added, unplugged or
// plugged at run time, or one that re-enumerates after the boot command
// (removal, then arrival on its new path once its gone time is over).
//
// The descriptor is an eventfd counting the pending events, so it is readable
// exactly while drain() has something to return. Events are taken from
// whichever thread changes a device (a worker driving a transfer, a test
// unplugging) and drained on the monitor's own thread. A device back from a
// restart is noticed when something looks at the backend; drain() looks
// first, so a drain after the gone time reports it.
//
// The monitor refers to its backend: destroy it first.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/link/DeviceMonitor.h"

namespace isp::sim {

class SimBackend;

class SimDeviceMonitor final : public DeviceMonitor {
public:
    explicit SimDeviceMonitor(SimBackend& backend);
    ~SimDeviceMonitor() override;
    SimDeviceMonitor(const SimDeviceMonitor&) = delete;
    SimDeviceMonitor& operator=(const SimDeviceMonitor&) = delete;

    Status start() override;
    int fd() const override;
    std::vector<DeviceEvent> drain() override;
    std::string name() const override { return "simulated"; }

private:
    void push(const DeviceEvent& event);

    SimBackend& backend_;
    mutable std::mutex mutex_;  // pending_ and the eventfd's count, which move together
    int fd_ = -1;
    int listener_ = 0;
    std::vector<DeviceEvent> pending_;
};

}  // namespace isp::sim
