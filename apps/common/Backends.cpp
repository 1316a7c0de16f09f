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
    return std::unique_ptr<HidBackend>(std::move(*simulated));
}

std::unique_ptr<DeviceMonitor> openDeviceMonitor(HidBackend& backend) {
    if (auto* simulated = dynamic_cast<sim::SimBackend*>(&backend))
        return std::make_unique<sim::SimDeviceMonitor>(*simulated);
    return makeLinuxDeviceMonitor();
}

}  // namespace isp::apps
