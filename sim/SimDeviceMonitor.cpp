/*
 * Turns the device events of a backend into a queue that a waiting loop can poll. start() creates
 * the eventfd and registers push() as the listener. push() appends an event and raises the count,
 * and drain() resets the count and takes the whole queue under the same mutex.
 */
#include "sim/SimDeviceMonitor.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "sim/SimBackend.h"

namespace isp::sim {

SimDeviceMonitor::SimDeviceMonitor(SimBackend& backend) : backend_(backend) {}

SimDeviceMonitor::~SimDeviceMonitor() {
    // Unregistered before the close below, because push() writes to fd_.
    if (listener_ != 0) backend_.removeListener(listener_);
    if (fd_ >= 0) ::close(fd_);
}

Status SimDeviceMonitor::start() {
    if (fd_ >= 0) return {};
    const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) return fail(ErrorCode::Io, std::string("cannot create the simulated device monitor's eventfd: ") +
                                               std::strerror(errno));
    {
        std::lock_guard lock(mutex_);
        fd_ = fd;
    }
    listener_ = backend_.addListener([this](const DeviceEvent& e) { push(e); });
    return {};
}

int SimDeviceMonitor::fd() const {
    std::lock_guard lock(mutex_);
    return fd_;
}

void SimDeviceMonitor::push(const DeviceEvent& event) {
    std::lock_guard lock(mutex_);
    pending_.push_back(event);
    const std::uint64_t one = 1;
    // Cannot fail short of 2^64 - 1 pending events; the queue is what counts.
    (void)!::write(fd_, &one, sizeof one);
}

std::vector<DeviceEvent> SimDeviceMonitor::drain() {
    if (listener_ == 0) return {};
    // Comes before the lock: an event reported from here goes through push(), which takes the same
    // non-recursive mutex.
    backend_.refresh();
    std::lock_guard lock(mutex_);
    std::uint64_t count = 0;
    (void)!::read(fd_, &count, sizeof count);  // resets the count; EAGAIN when it was 0
    std::vector<DeviceEvent> out;
    out.swap(pending_);
    return out;
}

}  // namespace isp::sim
