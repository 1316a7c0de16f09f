#include "sim/SimBackend.h"

#include <stdexcept>

namespace isp::sim {

SimBackend::SimBackend(Clock& clock) : clock_(clock) {}

SimBackend::~SimBackend() = default;

std::string SimBackend::nextPath() { return "sim:" + std::to_string(nextPathNumber_.fetch_add(1)); }

SimDevice& SimBackend::addDevice(const SimDeviceConfig& config) {
    auto device = std::make_unique<SimDevice>(config, clock_, [this] { return nextPath(); });
    std::lock_guard lock(mutex_);
    devices_.push_back(std::move(device));
    return *devices_.back();
}

std::size_t SimBackend::deviceCount() const {
    std::lock_guard lock(mutex_);
    return devices_.size();
}

SimDevice& SimBackend::device(std::size_t index) {
    std::lock_guard lock(mutex_);
    return *devices_.at(index);
}

const SimDevice& SimBackend::device(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return *devices_.at(index);
}

std::vector<HidDeviceInfo> SimBackend::enumerate(HidInterfaceClass cls) {
    std::vector<SimDevice*> devices;
    {
        std::lock_guard lock(mutex_);
        for (const auto& d : devices_) devices.push_back(d.get());
    }
    std::vector<HidDeviceInfo> out;
    for (SimDevice* d : devices)
        if (auto info = d->enumerate(cls)) out.push_back(std::move(*info));
    return out;
}

HidOpenResult SimBackend::open(const std::string& path) {
    std::vector<SimDevice*> devices;
    {
        std::lock_guard lock(mutex_);
        for (const auto& d : devices_) devices.push_back(d.get());
    }
    for (SimDevice* d : devices) {
        HidOpenResult r = d->open(path);
        if (r.error != HidError::NotFound) return r;
    }
    HidOpenResult r;
    r.error = HidError::NotFound;
    r.detail = "no simulated device at " + path;
    return r;
}

}  // namespace isp::sim
