// The Linux monitor on a machine that may have no USB device and no udev
// daemon: it starts with one source or the other, and a drain with nothing
// pending returns at once.
#include <gtest/gtest.h>

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/linux/LinuxDeviceMonitor.h"
#include "tests/support/DeviceEvents.h"

namespace isp {
namespace {

using isp::test::readableNow;

TEST(LinuxDeviceMonitor, UnstartedHasNoDescriptorAndReportsNothing) {
    LinuxDeviceMonitor monitor;
    EXPECT_EQ(monitor.fd(), -1);
    EXPECT_TRUE(monitor.drain().empty());
    EXPECT_EQ(monitor.name(), "udev or kernel uevent");
}

// The sources asked for in turn: Automatic must start on any Linux; a
// source may be refused by the system, then with an error and no descriptor.
TEST(LinuxDeviceMonitor, StartsWithASourceAndDrainsNothingWithoutWaiting) {
    struct Case {
        UeventSource source;
        bool mustStart;
        const char* names;  // the names it may give once started
    };
    const Case cases[] = {
        {UeventSource::Automatic, true, "udev|kernel uevent"},
        {UeventSource::Udev, false, "udev"},
        {UeventSource::Kernel, false, "kernel uevent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.source));
        LinuxDeviceMonitor monitor(c.source);
        const Status started = monitor.start();
        if (!started) {
            EXPECT_FALSE(c.mustStart) << started.error().message;
            EXPECT_FALSE(started.error().message.empty());
            EXPECT_EQ(monitor.fd(), -1);
            EXPECT_TRUE(monitor.drain().empty());
            continue;
        }
        const int fd = monitor.fd();
        ASSERT_GE(fd, 0);
        EXPECT_NE(std::string(c.names).find(monitor.name()), std::string::npos) << monitor.name();
        EXPECT_TRUE(monitor.start());
        EXPECT_EQ(monitor.fd(), fd);
        const auto before = std::chrono::steady_clock::now();
        for (int i = 0; i < 3; ++i) (void)monitor.drain();  // no USB device here: normally empty
        // A drain that blocked would wait for an event that never comes; the
        // bound only has to tell that from a busy machine.
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
    }
}

// Only the kernel speaks on the uevent group: a well-formed message sent by
// a process straight to the monitor's socket is not an event.
TEST(LinuxDeviceMonitor, KernelSourceIgnoresMessagesFromProcesses) {
    LinuxDeviceMonitor monitor(UeventSource::Kernel);
    if (const Status started = monitor.start(); !started) GTEST_SKIP() << started.error().message;
    sockaddr_nl own{};
    socklen_t length = sizeof own;
    ASSERT_EQ(::getsockname(monitor.fd(), reinterpret_cast<sockaddr*>(&own), &length), 0);

    const int sender = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    ASSERT_GE(sender, 0);
    const std::string path = "/devices/pci0000:00/0000:00:14.0/usb1/1-9";
    std::string forged = "add@" + path + '\0' + "ACTION=add" + '\0' + "DEVPATH=" + path + '\0' + "SUBSYSTEM=usb" +
                         '\0' + "DEVTYPE=usb_device" + '\0';
    sockaddr_nl to{};
    to.nl_family = AF_NETLINK;
    to.nl_pid = own.nl_pid;
    const ssize_t sent = ::sendto(sender, forged.data(), forged.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(sender);
    if (sent < 0) GTEST_SKIP() << "this system does not let a process send to the socket";

    EXPECT_TRUE(readableNow(monitor.fd()));
    for (const DeviceEvent& e : monitor.drain()) EXPECT_NE(e.device, "/sys" + path);
    EXPECT_FALSE(readableNow(monitor.fd()));
}

}  // namespace
}  // namespace isp
