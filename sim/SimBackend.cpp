/*
 * Offers a set of simulated devices through the HidBackend calls. Devices call back into this
 * object to claim and release node paths and to report changes, which tell() passes to the
 * listeners. Work on the devices runs over a snapshot of pointers, so mutex_ is not held
 * meanwhile. Devices, node names and listeners each have their own mutex.
 */
#include "sim/SimBackend.h"

#include <algorithm>
#include <stdexcept>

namespace isp::sim {

SimBackend::SimBackend(Clock& clock) : clock_(clock) {}

SimBackend::~SimBackend() = default;

std::string SimBackend::takeNode(const std::string& wanted, const void* holder) {
    std::lock_guard lock(nodesMutex_);
    if (!wanted.empty()) {
        // try_emplace leaves an existing holder in place. Asking again for a path one already
        // holds succeeds; a path held by another falls through to a numbered one.
        const auto [at, taken] = nodeHolders_.try_emplace(wanted, holder);
        if (taken || at->second == holder) return wanted;
    }
    // A fresh number, past any node held now.
    for (;;) {
        std::string path = "sim:" + std::to_string(nextPathNumber_.fetch_add(1));
        if (nodeHolders_.try_emplace(path, holder).second) return path;
    }
}

void SimBackend::giveNode(const std::string& path, const void* holder) {
    std::lock_guard lock(nodesMutex_);
    const auto at = nodeHolders_.find(path);
    // Only the current holder can release a path, so a late call from an earlier holder does not
    // free it for others.
    if (at != nodeHolders_.end() && at->second == holder) nodeHolders_.erase(at);
}

SimDevice& SimBackend::addDevice(const SimDeviceConfig& config) {
    SimDevice::NodeNames nodes{
        [this](const std::string& wanted, const void* holder) { return takeNode(wanted, holder); },
        [this](const std::string& path, const void* holder) { giveNode(path, holder); }};
    // Built before mutex_ is taken, so callbacks made during construction do not run under that
    // lock.
    auto device = std::make_unique<SimDevice>(config, clock_, std::move(nodes),
                                              [this](const DeviceEvent& e) { tell(e); });
    std::lock_guard lock(mutex_);
    devices_.push_back(std::move(device));
    // The reference survives growth of devices_, which moves the owning pointers but not the
    // devices.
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

std::vector<SimDevice*> SimBackend::snapshot() const {
    std::lock_guard lock(mutex_);
    std::vector<SimDevice*> out;
    for (const auto& d : devices_) out.push_back(d.get());
    return out;
}

void SimBackend::refresh() {
    const std::vector<SimDevice*> devices = snapshot();
    for (SimDevice* d : devices) (void)d->present();
}

int SimBackend::addListener(ChangeListener listener) {
    std::lock_guard lock(listenersMutex_);
    const int id = nextListenerId_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void SimBackend::removeListener(int id) {
    std::lock_guard lock(listenersMutex_);
    std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

void SimBackend::tell(const DeviceEvent& event) {
    // Listeners run under the lock, so a removal from another thread waits until this round is
    // over. A listener must not add or remove listeners itself, as the loop is walking the list.
    std::lock_guard lock(listenersMutex_);
    for (const auto& l : listeners_) l.second(event);
}

std::vector<HidDeviceInfo> SimBackend::enumerate(HidInterfaceClass cls) {
    const std::vector<SimDevice*> devices = snapshot();
    std::vector<HidDeviceInfo> out;
    for (SimDevice* d : devices)
        if (auto info = d->enumerate(cls)) out.push_back(std::move(*info));
    return out;
}

HidOpenResult SimBackend::open(const std::string& path) {
    const std::vector<SimDevice*> devices = snapshot();
    for (SimDevice* d : devices) {
        HidOpenResult r = d->open(path);
        // NotFound means that the path is not this device's, so the next is asked. Success or any
        // other error ends the search.
        if (r.error != HidError::NotFound) return r;
    }
    HidOpenResult r;
    r.error = HidError::NotFound;
    r.detail = "no simulated device at " + path;
    return r;
}

std::string SimBackend::portOf(const std::string& path) {
    for (SimDevice* d : snapshot()) {
        const std::optional<HidDeviceInfo> info = d->info();
        if (info && info->path == path) return info->port;
    }
    return {};
}

}  // namespace isp::sim
