// The monitor a program gets matches the backend it opened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/common/Backends.h"
#include "core/base/Clock.h"
#include "platform/linux/HidrawBackend.h"
#include "sim/SimBackend.h"
#include "tests/support/DeviceEvents.h"

namespace isp::apps {
namespace {

// Opens a monitor for a simulated and for a hidraw backend and tells by its name which kind came
// back. The simulated one is started and given an unplug to report.
TEST(Backends, SimulatedBackendGetsAMonitorOfItsOwnDevices) {
    VirtualClock clock;
    sim::SimBackend backend(clock);
    backend.addDevice(sim::SimDeviceConfig::forRow(0));
    std::unique_ptr<DeviceMonitor> monitor = openDeviceMonitor(backend);
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->name(), "simulated");
    ASSERT_TRUE(monitor->start());
    // The device was added before start(), and the drain expects the removal alone, so a device
    // already present is not reported as an arrival.
    backend.device(0).unplug();
    EXPECT_EQ(monitor->drain(), (std::vector<DeviceEvent>{{DeviceChange::Removal, "sim:1"}}));
}

TEST(Backends, HardwareBackendGetsTheLinuxMonitorUnstarted) {
    std::unique_ptr<HidBackend> backend = makeHidrawBackend();
    std::unique_ptr<DeviceMonitor> monitor = openDeviceMonitor(*backend);
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->name(), "udev or kernel uevent");
    // No descriptor is expected before start().
    EXPECT_EQ(monitor->fd(), -1);
}

}  // namespace
}  // namespace isp::apps
