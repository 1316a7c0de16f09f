#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/chips/ChipTable.h"
#include "core/base/Clock.h"
#include "core/link/HidTransport.h"
#include "platform/linux/HidrawBackend.h"
#include "tests/support/TempDir.h"

namespace isp {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Vendor page 0xFF00 with one feature report of `dataBytes` bytes, optionally
// on a report ID.
Bytes vendorDescriptor(std::uint8_t dataBytes, std::uint8_t reportId = 0) {
    Bytes d = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, reportId, 0x15, 0x00, 0x26, 0xFF, 0x00,
               0x75, 0x08, 0x95, dataBytes, 0x09, 0x01, 0xB1, 0x02, 0xC0};
    if (!reportId) d.erase(d.begin() + 7, d.begin() + 9);  // no Report ID item at all
    return d;
}

const Bytes kKeyboard = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7,
                         0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0xC0};

// A folder laid out like /sys/class/hidraw, removed again after the test.
class FakeSysfs : public ::testing::Test {
protected:
    void addNode(const std::string& node, const Bytes* descriptor) {
        const fs::path dir = root_ / "class" / "hidraw" / node / "device";
        fs::create_directories(dir);
        if (descriptor) test::writeFile(dir / "report_descriptor", *descriptor);
    }

    static HidDeviceInfo listed(const std::string& node, std::uint16_t vid, std::uint16_t pid,
                                std::string product = {}) {
        HidDeviceInfo info;
        info.path = "/dev/" + node;
        info.vid = vid;
        info.pid = pid;
        info.release = 0x0102;
        info.product = std::move(product);
        return info;
    }

    HidrawBackend backend(std::vector<HidDeviceInfo> listing) {
        HidrawOptions options;
        options.sysfs_root = root_.path().string();
        options.lister = [listing] { return listing; };
        return HidrawBackend(std::move(options));
    }

    test::TempDir root_;
};

TEST_F(FakeSysfs, FeatureLengthAndIdComeFromTheNodesDescriptor) {
    const Bytes v8 = vendorDescriptor(8), v64 = vendorDescriptor(64), withId = vendorDescriptor(8, 2);
    const Bytes broken = {0x06, 0x00, 0xFF, 0xA1, 0x01};  // collection never closed
    addNode("hidraw0", &v8);
    addNode("hidraw1", &v64);
    addNode("hidraw2", &withId);
    addNode("hidraw3", &kKeyboard);
    addNode("hidraw4", &broken);
    addNode("hidraw5", nullptr);  // descriptor missing
    HidrawBackend b = backend({listed("hidraw0", 0x5EA1, 1), listed("hidraw1", 0x5EA1, 2), listed("hidraw2", 0x5EA1, 3),
                               listed("hidraw3", 0x046D, 4), listed("hidraw4", 0x5EA1, 5), listed("hidraw5", 0x5EA1, 6),
                               listed("hidraw6", 0x5EA1, 7)});  // no sysfs node at all

    const std::vector<HidDeviceInfo> got = b.enumerate(HidInterfaceClass::Hid);
    struct Want {
        int length, id;
    };
    const std::vector<Want> want = {{9, 0}, {65, 0}, {9, 2}, {0, 0}, {0, -1}, {0, -1}, {0, -1}};
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(got[i].path);
        EXPECT_EQ(got[i].feature_report_length, want[i].length);
        EXPECT_EQ(got[i].feature_report_id, want[i].id);
    }
    // Usage taken from the descriptor when the listing had none.
    EXPECT_EQ(got[0].usage_page, 0xFF00);
    EXPECT_EQ(got[3].usage_page, 0x01);
    EXPECT_EQ(got[3].usage, 0x06);
}

TEST_F(FakeSysfs, ListsEveryNodeOnceAndOnlyUnderTheHidClass) {
    const Bytes v8 = vendorDescriptor(8);
    addNode("hidraw0", &v8);
    HidDeviceInfo first = listed("hidraw0", 0x5EA1, 1, "Boot");
    first.usage_page = 0xFF00;
    HidDeviceInfo second = first;  // the same node listed for a second top-level collection
    second.usage_page = 0x0001;
    HidrawBackend b = backend({first, second});

    const auto hid = b.enumerate(HidInterfaceClass::Hid);
    ASSERT_EQ(hid.size(), 1u);
    EXPECT_EQ(hid[0].usage_page, 0xFF00);
    EXPECT_EQ(hid[0].product, "Boot");
    EXPECT_TRUE(b.enumerate(HidInterfaceClass::Mouse).empty());
    EXPECT_TRUE(b.enumerate(HidInterfaceClass::Keyboard).empty());
}

// The transport's matching rules on top of the real backend: only the node
// whose descriptor gives 8 data bytes on report ID 0 is the 8-byte device.
TEST_F(FakeSysfs, TransportMatchesOnlyTheNodeWithTheRightFeatureReport) {
    const Bytes v8 = vendorDescriptor(8), v64 = vendorDescriptor(64), withId = vendorDescriptor(8, 2);
    addNode("hidraw0", &v64);
    addNode("hidraw1", &withId);
    addNode("hidraw2", &v8);
    HidrawBackend b =
        backend({listed("hidraw0", 0x5EA1, 1), listed("hidraw1", 0x5EA1, 1), listed("hidraw2", 0x5EA1, 1)});
    VirtualClock clock;
    HidTransport transport(b, clock);
    transport.set_report_length(8);
    ASSERT_EQ(transport.find_devices(0x5EA1, 1), 1);
    std::string path;
    ASSERT_TRUE(transport.device_path(path, 0));
    EXPECT_EQ(path, "/dev/hidraw2");
    transport.set_report_length(64);
    ASSERT_EQ(transport.find_devices(0x5EA1, 1), 1);
    ASSERT_TRUE(transport.device_path(path, 0));
    EXPECT_EQ(path, "/dev/hidraw0");
}

// The port comes from the USB device folder above the node's HID device, as
// sysfs lays it out: hidrawN/device -> .../1-2/1-2.3/1-2.3:1.0/0003:....
TEST_F(FakeSysfs, PortIsTheUsbDeviceAboveTheNode) {
    const Bytes v8 = vendorDescriptor(8);
    const fs::path usb = root_ / "devices" / "pci0000:00" / "usb1";
    fs::create_directories(usb);
    test::writeFile(usb / "devpath", Bytes{'0', '\n'});  // the root hub: no port
    const fs::path hub = usb / "1-2";
    const fs::path device = hub / "1-2.3";
    const fs::path hid = device / "1-2.3:1.0" / "0003:5EA1:7040.0005";
    fs::create_directories(hid);
    test::writeFile(hub / "devpath", Bytes{'2', '\n'});
    test::writeFile(device / "devpath", Bytes{'2', '.', '3', '\n'});
    test::writeFile(hid / "report_descriptor", v8);
    fs::create_directories(root_ / "class" / "hidraw" / "hidraw4");
    fs::create_directory_symlink(hid, root_ / "class" / "hidraw" / "hidraw4" / "device");
    // A HID device right under a root hub's folder, and one with no sysfs node.
    const fs::path onRoot = usb / "0003:5EA1:7040.0006";
    fs::create_directories(onRoot);
    fs::create_directories(root_ / "class" / "hidraw" / "hidraw5");
    fs::create_directory_symlink(onRoot, root_ / "class" / "hidraw" / "hidraw5" / "device");

    HidrawBackend b = backend({listed("hidraw4", 0x5EA1, 0x7040), listed("hidraw5", 0x5EA1, 0x7040),
                               listed("hidraw6", 0x5EA1, 0x7040)});
    const auto got = b.enumerate(HidInterfaceClass::Hid);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].port, "1-2.3");
    EXPECT_EQ(got[0].feature_report_length, 9);
    EXPECT_EQ(got[1].port, "");
    EXPECT_EQ(got[2].port, "");
    EXPECT_EQ(b.portOf("/dev/hidraw4"), "1-2.3");
    EXPECT_EQ(HidrawBackend::nodePort(root_.path().string(), "../hidraw4"), "");
}

TEST(HidrawBackend, OpenClassifiesFailures) {
    HidrawBackend b;
    const HidOpenResult missing = b.open("/dev/isptool-no-such-hidraw");
    EXPECT_EQ(missing.error, HidError::NotFound);
    EXPECT_EQ(missing.handle, nullptr);
    EXPECT_THAT(missing.detail, ::testing::HasSubstr("/dev/isptool-no-such-hidraw"));

    // Exists and opens, but is no hidraw node: neither "not found" nor a
    // permission problem.
    const HidOpenResult notHid = b.open("/dev/null");
    EXPECT_EQ(notHid.error, HidError::Io);
    EXPECT_EQ(notHid.handle, nullptr);
    EXPECT_THAT(notHid.detail, ::testing::HasSubstr("/dev/null"));

    const test::TempDir dir;
    const fs::path plain = dir / "plain";
    test::writeFile(plain, "x");
    const HidOpenResult file = b.open(plain.string());
    EXPECT_EQ(file.error, HidError::Io);
    EXPECT_THAT(file.detail, ::testing::HasSubstr("not a hidraw device node"));
}

// The tests run as root here, where no file refuses access; the errno
// classification is checked directly.
TEST(HidrawBackend, OpenFailureNamesTheNodeAndTheFix) {
    struct Case {
        int err;
        HidError want;
    };
    const HidrawBackend::UsbIds ids{0x5EA1, 0x9413};
    for (const Case c : {Case{ENOENT, HidError::NotFound}, Case{ENODEV, HidError::NotFound},
                         Case{ENXIO, HidError::NotFound}, Case{EACCES, HidError::AccessDenied},
                         Case{EPERM, HidError::AccessDenied}, Case{EBUSY, HidError::Io}, Case{EIO, HidError::Io}}) {
        SCOPED_TRACE(c.err);
        const HidOpenResult r = HidrawBackend::openFailure("/dev/hidraw7", c.err, ids);
        EXPECT_EQ(r.error, c.want);
        EXPECT_EQ(r.handle, nullptr);
        EXPECT_THAT(r.detail, ::testing::HasSubstr("/dev/hidraw7"));
        if (c.want == HidError::AccessDenied) {
            // The exact rule for this device, and one line a user can paste.
            EXPECT_THAT(r.detail, ::testing::HasSubstr(
                                      "\n  SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"5ea1\", ATTRS{idProduct}==\"9413\", "
                                      "TAG+=\"uaccess\"\n"));
            EXPECT_THAT(r.detail, ::testing::HasSubstr(
                                      "\n  echo 'SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"5ea1\", "
                                      "ATTRS{idProduct}==\"9413\", TAG+=\"uaccess\"' | sudo tee "
                                      "/etc/udev/rules.d/60-isptool-5ea1-9413.rules >/dev/null && sudo udevadm "
                                      "control --reload && sudo udevadm trigger --subsystem-match=hidraw\n"));
            // An end user of a packed updater has no source tree.
            EXPECT_THAT(r.detail, ::testing::Not(::testing::HasSubstr("packaging/")));
        }
    }
    // IDs unknown: still the node, and how to learn them; no made-up rule.
    const HidOpenResult unknown = HidrawBackend::openFailure("/dev/hidraw7", EACCES);
    EXPECT_EQ(unknown.error, HidError::AccessDenied);
    EXPECT_THAT(unknown.detail, ::testing::HasSubstr("udevadm info /dev/hidraw7"));
    EXPECT_THAT(unknown.detail, ::testing::Not(::testing::HasSubstr("TAG+=")));
}

TEST_F(FakeSysfs, NodeIdsComeFromTheHidIdOfTheUevent) {
    struct Case {
        const char* uevent;
        bool found;
        std::uint16_t vid, pid;
    };
    const Case cases[] = {
        {"DRIVER=hid-generic\nHID_ID=0003:00005EA1:00009413\nHID_NAME=x\n", true, 0x5EA1, 0x9413},
        {"HID_ID=0003:0000ffff:00000001", true, 0xFFFF, 0x0001},
        {"HID_NAME=no ids\n", false, 0, 0},
        {"HID_ID=0003:00015EA1:00009413\n", false, 0, 0},  // wider than a USB ID
        {"HID_ID=0003:5EA1\n", false, 0, 0},
        {"HID_ID=0003:00005EA1:00009413junk\n", false, 0, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uevent);
        const std::string node = "hidraw" + std::to_string(n++);
        addNode(node, nullptr);
        test::writeFile(root_ / "class" / "hidraw" / node / "device" / "uevent", std::string(c.uevent));
        const auto ids = HidrawBackend::nodeIds(root_.path().string(), node);
        ASSERT_EQ(ids.has_value(), c.found);
        if (ids) {
            EXPECT_EQ(ids->vid, c.vid);
            EXPECT_EQ(ids->pid, c.pid);
        }
    }
    EXPECT_FALSE(HidrawBackend::nodeIds(root_.path().string(), "hidraw99"));  // no such node
    EXPECT_FALSE(HidrawBackend::nodeIds(root_.path().string(), ".."));
}

// The packaged rule file must grant access to the boot loader of every chip
// row.
TEST(HidrawBackend, TheNamedUdevRuleCoversEveryBootLoader) {
    std::ifstream in(std::string(ISPTOOL_SOURCE_DIR) + "/packaging/60-isptool.rules");
    ASSERT_TRUE(in) << "packaging/60-isptool.rules is missing";
    std::vector<std::string> active;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') active.push_back(line);
    for (int row = 0; row < kChipRowCount; ++row) {
        char vid[8];
        std::snprintf(vid, sizeof vid, "%04x", initialChipRow(row).vid);
        const std::string want = std::string("ATTRS{idVendor}==\"") + vid + "\"";
        bool granted = false;
        for (const std::string& line : active)
            granted |= line.find(want) != std::string::npos &&
                       line.find("SUBSYSTEM==\"hidraw\"") != std::string::npos &&
                       line.find("TAG+=\"uaccess\"") != std::string::npos;
        EXPECT_TRUE(granted) << "row " << row << " boot-loader VID " << vid;
    }
}

// Real enumeration through hidapi and udev; on a machine without HID devices
// the list is empty, but the library set-up and tear-down still run.
TEST(HidrawBackend, RealEnumerationListsUsableEntries) {
    const auto backend = makeHidrawBackend();
    for (const HidDeviceInfo& info : backend->enumerate(HidInterfaceClass::Hid)) {
        EXPECT_FALSE(info.path.empty());
        EXPECT_GE(info.feature_report_length, 0);
    }
    EXPECT_TRUE(backend->enumerate(HidInterfaceClass::Keyboard).empty());
    EXPECT_EQ(backend->name(), "hidraw");
}

}  // namespace
}  // namespace isp
