// Arrivals and removals of simulated devices as a window would see them:
// through the descriptor and drain(), while devices are added, unplugged,
// plugged, restarted by the boot command, or vanish mid-transfer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sim/SimDeviceMonitor.h"
#include "tests/support/DeviceEvents.h"
#include "tests/support/SimRig.h"

namespace isp::sim::test {
namespace {

using isp::test::readableNow;

DeviceEvent arrival(const std::string& path) { return {DeviceChange::Arrival, path}; }
DeviceEvent removal(const std::string& path) { return {DeviceChange::Removal, path}; }

// A rig whose monitor is started after the description's devices exist.
struct MonitorRig : SimRig {
    explicit MonitorRig(const std::string& description) : SimRig(description), monitor(*backend) {
        EXPECT_TRUE(monitor.start());
    }
    SimDeviceMonitor monitor;
};

TEST(SimDeviceMonitor, UnstartedHasNoDescriptorAndReportsNothing) {
    SimRig rig("ZT8A01");
    SimDeviceMonitor monitor(*rig.backend);
    EXPECT_EQ(monitor.fd(), -1);
    rig.device().unplug();
    EXPECT_TRUE(monitor.drain().empty());
    EXPECT_EQ(monitor.name(), "simulated");
}

TEST(SimDeviceMonitor, StartTwiceKeepsOneDescriptorAndReportsOnlyLaterChanges) {
    MonitorRig rig("ZT8A01");
    const int fd = rig.monitor.fd();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(rig.monitor.start());
    EXPECT_EQ(rig.monitor.fd(), fd);
    // The device present before start() is no event; nothing is pending.
    EXPECT_FALSE(readableNow(fd));
    EXPECT_TRUE(rig.monitor.drain().empty());
    rig.device().unplug();
    EXPECT_EQ(rig.monitor.drain(), std::vector{removal("sim:1")});  // once, not once per start()
}

// Unplug, plug and an added device, each: the event, enumeration agreeing,
// and the descriptor readable exactly until the drain.
TEST(SimDeviceMonitor, PlugUnplugAndAddReportOneEventEachAndEnumerationFollows) {
    MonitorRig rig("ZT8A01");
    auto listed = [&] {
        std::vector<std::string> paths;
        for (const HidDeviceInfo& i : rig.backend->enumerate(HidInterfaceClass::Hid)) paths.push_back(i.path);
        return paths;
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        DeviceEvent expected;
        std::vector<std::string> listedAfter;
    };
    const std::vector<Step> steps = {
        {"unplug", [&] { rig.device(0).unplug(); }, removal("sim:1"), {}},
        {"plug", [&] { rig.device(0).plug(); }, arrival("sim:2"), {"sim:2"}},
        {"add", [&] { rig.backend->addDevice(SimDeviceConfig::forRow(0)); }, arrival("sim:3"), {"sim:2", "sim:3"}},
        {"unplug the first", [&] { rig.device(0).unplug(); }, removal("sim:2"), {"sim:3"}},
        {"unplug it again", [&] { rig.device(0).unplug(); }, {}, {"sim:3"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        const bool expectEvent = !step.expected.device.empty();
        EXPECT_EQ(readableNow(rig.monitor.fd()), expectEvent);
        EXPECT_EQ(listed(), step.listedAfter);
        const std::vector<DeviceEvent> events = rig.monitor.drain();
        EXPECT_EQ(events, expectEvent ? std::vector{step.expected} : std::vector<DeviceEvent>{});
        EXPECT_FALSE(readableNow(rig.monitor.fd()));
        EXPECT_TRUE(rig.monitor.drain().empty());
    }
}

TEST(SimDeviceMonitor, BurstIsDrainedAtOnceInOrder) {
    MonitorRig rig("ZT8A01+ZT32A05");
    rig.device(0).unplug();
    rig.device(1).unplug();
    rig.device(0).plug();
    rig.backend->addDevice(SimDeviceConfig::forRow(6));
    rig.device(1).plug();
    rig.device(0).plug();  // plugged again while in: gone and back as a new node
    EXPECT_TRUE(readableNow(rig.monitor.fd()));
    EXPECT_EQ(rig.monitor.drain(), (std::vector{removal("sim:1"), removal("sim:2"), arrival("sim:3"), arrival("sim:4"),
                                                arrival("sim:5"), removal("sim:3"), arrival("sim:6")}));
    EXPECT_FALSE(readableNow(rig.monitor.fd()));
}

// The boot command restarts the device: a removal at once, the arrival once
// its gone time is over (noticed by drain() itself, nobody enumerating).
struct ReenumerationCase {
    const char* description;
    std::int64_t goneMs;
    std::vector<DeviceEvent> atOnce;
    std::vector<DeviceEvent> afterGoneTime;
};

class SimDeviceMonitorReenumeration : public ::testing::TestWithParam<ReenumerationCase> {};

TEST_P(SimDeviceMonitorReenumeration, BootCommandShowsAsRemovalThenArrival) {
    const ReenumerationCase& c = GetParam();
    MonitorRig rig(c.description);
    // The boot command straight through a handle: no wait of the command
    // layer moves the clock, so the gone time counts from here.
    const SimDeviceConfig config = rig.device().config();
    HidOpenResult opened = rig.backend->open("sim:1");
    ASSERT_TRUE(opened.handle);
    std::uint8_t report[9] = {0};
    std::copy(config.boot_command.begin(), config.boot_command.end(), report + 1);
    ASSERT_EQ(opened.handle->setFeature(report, sizeof report), HidError::None);
    ASSERT_EQ(rig.device().mode(), SimMode::BootLoader);
    EXPECT_EQ(rig.monitor.drain(), c.atOnce);
    if (c.goneMs > 0) {
        rig.clock.advanceMicros(c.goneMs * 1000 - 1);
        EXPECT_TRUE(rig.monitor.drain().empty());
        rig.clock.advanceMicros(1);
    }
    EXPECT_EQ(rig.monitor.drain(), c.afterGoneTime);
    EXPECT_EQ(rig.findBootLoader(), 1);
    EXPECT_TRUE(rig.monitor.drain().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SimDeviceMonitorReenumeration,
    ::testing::Values(
        ReenumerationCase{"ZT8A01:mode=user", 300, {removal("sim:1")}, {arrival("sim:2")}},
        ReenumerationCase{"ZT8A01:mode=user,gone-ms=0", 0, {removal("sim:1"), arrival("sim:2")}, {}},
        ReenumerationCase{"ZT8A01:mode=user,reenum=same,gone-ms=50", 50, {removal("sim:1")}, {arrival("sim:1")}},
        ReenumerationCase{"ZT8A01:mode=user,reenum=same", 0, {removal("sim:1"), arrival("sim:1")}, {}}));

TEST(SimDeviceMonitor, DeviceVanishingMidTransferIsARemoval) {
    MonitorRig rig("ZT8A01:vanish-at=3");
    ASSERT_EQ(rig.findBootLoader(), 1);
    std::uint8_t version[4];
    for (int i = 0; i < 3; ++i) (void)rig.cmd.getVersion(version);
    EXPECT_FALSE(rig.device().present());
    EXPECT_EQ(rig.monitor.drain(), std::vector{removal("sim:1")});
}

// A worker transfers with one device and takes another away and back, as a
// programming thread would while devices come and go; the UI thread waits on
// the descriptor and drains. Every event arrives once, in order, and no
// transfer of the untouched device fails.
TEST(SimDeviceMonitor, WorkerChangesDevicesWhileAnotherThreadDrains) {
    MonitorRig rig("ZT8A01+ZT8A01");
    ASSERT_EQ(rig.findBootLoader(), 2);
    constexpr int kRounds = 200;
    std::atomic<int> failedTransfers{0};
    std::thread worker([&] {
        auto handle = rig.backend->open("sim:1");
        std::uint8_t report[9] = {};
        for (int i = 0; i < kRounds; ++i) {
            if (!handle.handle || handle.handle->setFeature(report, sizeof report) != HidError::None ||
                handle.handle->getFeature(report, sizeof report) != HidError::None)
                ++failedTransfers;
            rig.device(1).unplug();
            (void)rig.backend->enumerate(HidInterfaceClass::Hid);
            rig.device(1).plug();
        }
    });
    std::vector<DeviceEvent> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (seen.size() < 2u * kRounds && std::chrono::steady_clock::now() < deadline) {
        pollfd p{rig.monitor.fd(), POLLIN, 0};
        if (::poll(&p, 1, 100) == 1)
            for (DeviceEvent& e : rig.monitor.drain()) seen.push_back(std::move(e));
    }
    worker.join();
    for (DeviceEvent& e : rig.monitor.drain()) seen.push_back(std::move(e));

    std::vector<DeviceEvent> expected;
    std::string path = "sim:2";
    for (int i = 0; i < kRounds; ++i) {
        expected.push_back(removal(path));
        path = "sim:" + std::to_string(3 + i);
        expected.push_back(arrival(path));
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(failedTransfers.load(), 0);
}

}  // namespace
}  // namespace isp::sim::test
