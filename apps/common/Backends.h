// The one place that chooses what a program talks to: the Linux hidraw
// backend, or the simulated device when a description asks for it, and the
// device-arrival monitor that goes with it. Both the command-line updater and
// the window open their backend here, so no other program code reaches the
// platform or the simulated device.
#pragma once

#include <memory>
#include <string>

#include "core/base/Result.h"
#include "core/link/DeviceMonitor.h"
#include "core/link/HidBackend.h"

namespace isp {
class Clock;
}

namespace isp::apps {

// `simulate` empty: the hidraw backend. Otherwise a simulated device
// described by MODEL[:key=value,...]; InvalidInput, saying why, when the
// description is not understood.
Result<std::unique_ptr<HidBackend>> openBackend(const std::string& simulate, Clock& clock);

// The arrivals and removals that matter for `backend`, as openBackend gave
// it: the simulated backend's own devices, otherwise the machine's USB
// devices. Not started; it refers to `backend` when simulated, so destroy it
// first.
std::unique_ptr<DeviceMonitor> openDeviceMonitor(HidBackend& backend);

// Pulls the cable of every simulated device of `backend` (`present` false)
// or puts it back (true), so that a program's device arrival handling can be
// tried without hardware. A device already in the asked state is left as it
// is. The number of devices changed; 0 for a backend that is not simulated.
int plugSimulatedDevices(HidBackend& backend, bool present);

}  // namespace isp::apps
