// The simulated device's platform backend: one or more SimDevices behind the
// same interface as the hidraw backend, so a test (or `--simulate MODEL[:key=value,...]` in the
// tools) drives the real transport and command layer against them.
//
// Paths are "sim:<n>", n counting up across all devices of the backend each
// time a device appears as a new node (creation, restart onto a new path,
// plug()). Enumeration lists the present devices of the asked interface class
// in the order they were added. open() of a path no present device holds
// gives HidError::NotFound; a device with the deny-open fault, or one still
// inside its access delay after a restart, gives HidError::AccessDenied with
// a detail naming the path.
//
// Arrivals and removals: every device's appearance and departure (creation
// by addDevice, unplug/plug, a restart, a vanish fault) is passed to the
// listeners as a DeviceEvent; SimDeviceMonitor is the usual listener.
//
// Thread-safety: enumerate/open and the handles may be used from one thread
// while another inspects, adds, unplugs or plugs devices. Handles refer to
// their device: drop them before the backend; remove listeners before it too.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/link/HidBackend.h"
#include "sim/SimDevice.h"
#include "sim/SimDescription.h"

namespace isp::sim {

class SimBackend : public HidBackend {
public:
    explicit SimBackend(Clock& clock);
    ~SimBackend() override;

    // Adds a device (present at once, in the mode its config says) and
    // returns it; the backend owns it for its whole life.
    SimDevice& addDevice(const SimDeviceConfig& config);
    std::size_t deviceCount() const;
    // `index` < deviceCount().
    SimDevice& device(std::size_t index = 0);
    const SimDevice& device(std::size_t index = 0) const;
    Clock& clock() const { return clock_; }

    // Applies the restarts whose gone time is over, so that devices back
    // from a restart are reported even when nothing enumerates.
    void refresh();

    // Listeners are called from whichever thread changes a device, with that
    // device's lock held: they must be quick and must not call the backend.
    // Devices added before a listener are not reported to it.
    using ChangeListener = SimDevice::ChangeListener;
    // Returns an id for removeListener().
    int addListener(ChangeListener listener);
    // Once this returns, the listener is no longer called.
    void removeListener(int id);

    std::vector<HidDeviceInfo> enumerate(HidInterfaceClass cls) override;
    HidOpenResult open(const std::string& path) override;
    std::string name() const override { return "simulated"; }
    std::string portOf(const std::string& path) override;

private:
    // Node names, each held by one device (SimDevice::NodeNames).
    std::string takeNode(const std::string& wanted, const void* holder);
    void giveNode(const std::string& path, const void* holder);
    // The devices, copied out under the lock; they live as long as the backend.
    std::vector<SimDevice*> snapshot() const;
    void tell(const DeviceEvent& event);

    Clock& clock_;
    std::mutex nodesMutex_;  // taken inside a device's lock, never around one
    std::map<std::string, const void*> nodeHolders_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<SimDevice>> devices_;
    std::atomic<int> nextPathNumber_{1};
    std::mutex listenersMutex_;  // taken inside a device's lock, never around one
    std::vector<std::pair<int, ChangeListener>> listeners_;
    int nextListenerId_ = 1;
};

}  // namespace isp::sim
