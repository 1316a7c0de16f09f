// USB device arrivals and removals on Linux, from one of two sources:
//
//  - udev's monitor: the events udev sends once it has processed a device
//    (rules applied, so the hidraw node's permissions are already set);
//  - the kernel's own uevents (NETLINK_KOBJECT_UEVENT, multicast group 1),
//    for systems where no udev daemon runs (containers, minimal systems),
//    where udev's monitor would stay silent.
//
// Automatic takes udev's monitor when a udev daemon runs (its control socket
// /run/udev/control exists) and it can be opened, otherwise the kernel's.
// Both sources keep only whole USB devices (subsystem "usb", device type
// "usb_device") being added or removed, and name them by their sysfs path.
//
// The descriptor is the source's netlink socket, non-blocking. If the program
// leaves it unread for long, the kernel may drop events (the socket buffer
// overflows); drain() then returns what is left, so a program that must not
// miss a device re-checks after any event.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/link/DeviceMonitor.h"

namespace isp {

enum class UeventSource { Automatic, Udev, Kernel };

class LinuxDeviceMonitor final : public DeviceMonitor {
public:
    explicit LinuxDeviceMonitor(UeventSource source = UeventSource::Automatic);
    ~LinuxDeviceMonitor() override;
    LinuxDeviceMonitor(const LinuxDeviceMonitor&) = delete;
    LinuxDeviceMonitor& operator=(const LinuxDeviceMonitor&) = delete;

    Status start() override;
    int fd() const override;
    std::vector<DeviceEvent> drain() override;
    // "udev" or "kernel uevent" once started; before, the source asked for.
    std::string name() const override;

private:
    Status startUdev();
    Status startKernel();
    std::vector<DeviceEvent> drainUdev();
    std::vector<DeviceEvent> drainKernel();

    struct Udev;
    UeventSource asked_;
    UeventSource running_ = UeventSource::Automatic;  // Automatic: not started
    std::unique_ptr<Udev> udev_;
    int socket_ = -1;  // the kernel source's socket
};

std::unique_ptr<DeviceMonitor> makeLinuxDeviceMonitor();

}  // namespace isp
