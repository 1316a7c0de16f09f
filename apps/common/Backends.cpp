#include "apps/common/Backends.h"

#include "platform/linux/HidrawBackend.h"
#include "platform/linux/LinuxDeviceMonitor.h"
#include "sim/SimBackend.h"
#include "sim/SimDescription.h"
#include "sim/SimDeviceMonitor.h"

namespace isp::apps {

std::unique_ptr<HidBackend> openBackend(const std::string& simulate, Clock& clock, std::string& error) {
    if (simulate.empty()) return makeHidrawBackend();
    return sim::createFromDescription(simulate, clock, &error);
}

std::unique_ptr<DeviceMonitor> openDeviceMonitor(HidBackend& backend) {
    if (auto* simulated = dynamic_cast<sim::SimBackend*>(&backend))
        return std::make_unique<sim::SimDeviceMonitor>(*simulated);
    return makeLinuxDeviceMonitor();
}

}  // namespace isp::apps
