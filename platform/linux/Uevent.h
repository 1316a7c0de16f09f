// The kernel's device events as they arrive on a NETLINK_KOBJECT_UEVENT
// socket: one datagram "ACTION@DEVPATH\0KEY=VALUE\0KEY=VALUE\0...", e.g.
//
//     add@/devices/pci0000:00/0000:00:14.0/usb1/1-2\0ACTION=add\0
//     DEVPATH=/devices/pci0000:00/0000:00:14.0/usb1/1-2\0SUBSYSTEM=usb\0
//     DEVTYPE=usb_device\0...
//
// Only a whole USB device arriving or leaving is an event for us: its
// interfaces (DEVTYPE=usb_interface), the hidraw and input nodes under it, and
// the bind, unbind and change actions that follow an add are not, or one plug
// would count several times.
#pragma once

#include <optional>
#include <span>

#include "core/link/DeviceMonitor.h"

namespace isp {

// The arrival or removal a message tells, the device named by its sysfs path
// ("/sys" + DEVPATH); nullopt for any other message and for one that is not
// well formed (no "ACTION@DEVPATH" head, keys that contradict the head).
// Reads only inside `message`; a last field without its terminating NUL
// (a cut datagram) is ignored.
std::optional<DeviceEvent> parseUsbUevent(std::span<const char> message);

}  // namespace isp
