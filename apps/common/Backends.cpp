/*
 * Chooses between the hidraw backend and the simulated one, and later tells them apart by the
 * object's run-time type, so a caller keeps just the HidBackend and need not remember which it
 * asked for.
 */
#include "apps/common/Backends.h"

#include "platform/linux/HidrawBackend.h"
#include "platform/linux/LinuxDeviceMonitor.h"
#include "sim/SimBackend.h"
#include "sim/SimDescription.h"
#include "sim/SimDeviceMonitor.h"

namespace isp::apps {

Result<std::unique_ptr<HidBackend>> openBackend(const std::string& simulate, Clock& clock) {
    if (simulate.empty()) return makeHidrawBackend();
    Result<std::unique_ptr<sim::SimBackend>> simulated = sim::createFromDescription(simulate, clock);
    if (!simulated) return std::unexpected(std::move(simulated.error()));
    // Ownership passes to the base type the caller holds; the casts below still find the
    // SimBackend behind it.
    return std::unique_ptr<HidBackend>(std::move(*simulated));
}

std::unique_ptr<DeviceMonitor> openDeviceMonitor(HidBackend& backend) {
    if (auto* simulated = dynamic_cast<sim::SimBackend*>(&backend))
        return std::make_unique<sim::SimDeviceMonitor>(*simulated);
    return makeLinuxDeviceMonitor();
}

int plugSimulatedDevices(HidBackend& backend, bool present) {
    auto* simulated = dynamic_cast<sim::SimBackend*>(&backend);
    if (!simulated) return 0;
    int changed = 0;
    for (std::size_t i = 0; i < simulated->deviceCount(); ++i) {
        sim::SimDevice& device = simulated->device(i);
        // With three devices, one of them already unplugged, asking for false unplugs two and
        // returns 2.
        if (device.present() == present) continue;
        if (present) {
            device.plug();
        } else {
            device.unplug();
        }
        ++changed;
    }
    return changed;
}

}  // namespace isp::apps
