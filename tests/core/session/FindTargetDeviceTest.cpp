// The one device search: the special-PID list before the product's own
// VID/PID before the chip's boot-loader identity, each try at the chip's
// report length, and what a present device with a failing firmware means.
#include "core/session/FindTargetDevice.h"

#include <gtest/gtest.h>

#include "core/base/Clock.h"
#include "core/chips/ChipTable.h"
#include "core/link/HidBackend.h"
#include "core/link/HidTransport.h"
#include "tests/support/ProductSettings.h"
#include "tests/support/FirmwareFiles.h"

namespace isp::session {
namespace {

using isp::test::makeHex;
using isp::test::pattern;

// Devices that are "attached": enumeration only, nothing is ever opened.
class ListedDevices final : public HidBackend {
public:
    // Returned in the order of attachment, which lets a test put the wrong device first and show
    // that the search order decides, not the enumeration.
    std::vector<HidDeviceInfo> devices;
    std::vector<HidDeviceInfo> enumerate(HidInterfaceClass cls) override {
        return cls == HidInterfaceClass::Hid ? devices : std::vector<HidDeviceInfo>{};
    }
    HidOpenResult open(const std::string&) override { return {}; }
    std::string name() const override { return "listed"; }

    // The path number is the count of devices attached so far, so the first device is /dev/fake0
    // and the numbering restarts when a test clears the list.
    void attach(std::uint16_t vid, std::uint16_t pid, int reportLength, std::uint16_t release = 0x0100,
                std::string product = "Keyboard") {
        HidDeviceInfo info;
        info.path = "/dev/fake" + std::to_string(devices.size());
        info.vid = vid;
        info.pid = pid;
        info.release = release;
        info.product = std::move(product);
        // The enumerated length includes the report ID byte in front of the data, so a 64-byte
        // report is listed as 65.
        info.feature_report_length = reportLength + 1;
        devices.push_back(info);
    }
};

// The transport is built from the backend and the clock, so both must stay declared before it:
// members are constructed in declaration order and destroyed in reverse.
class FindTargetDeviceTest : public ::testing::Test, protected isp::test::ProductSettings {
protected:
    FindTargetDeviceTest() : transport(backend, clock) {}

    ListedDevices backend;
    VirtualClock clock;
    HidTransport transport;
};

// Runs a two-entry list against different attached devices. The two firmware files start with
// different bytes, so the first image byte tells which entry was taken.
TEST_F(FindTargetDeviceTest, DeviceSearchByEntryThenByBootLoaderIdentity) {
    fwFile("a.hex", makeHex(pattern(16, 1)));
    fwFile("b.hex", makeHex(pattern(16, 2)));
    ui.deviceVerLabel.name = "Device Ver";
    const std::string file =
        "[SpecialPID]\nCount=2\n"
        // "5EA1" without "0x" is the decimal number 5: never the device below.
        "[SpecialPID0]\nVID=5EA1\nPID=0x1111\nChipName=ZT32A05\nFWName=a.hex\nFWType=HEX\n"
        "[SpecialPID1]\nVID=0x5EA1\nPID=0x1111\nChipName=ZT32A04\nFWName=b.hex\nFWType=HEX\n";
    // Supplies the boot-loader identity of the first entry's chip, which is what the "boot" case
    // attaches.
    const ISP_ChipInfo& a05 = initialChipRow(ChipIdByName("ZT32A05"));

    struct Case {
        const char* name;
        bool userDevice;
        bool bootDevice;
        bool checkBootLoader;
        bool found;
        std::uint8_t firstByte;
        bool bootMode;
    };
    // In "user", the first entry's VID does not match, so the second entry loads b.hex. In "boot",
    // no user device is there, and the boot loader of the first entry's chip leads to a.hex. With
    // that search off, the same device goes unfound and the image keeps its 0xEE bytes.
    for (const Case& c : {Case{"user", true, false, true, true, pattern(16, 2)[0], false},
                          Case{"boot", false, true, true, true, pattern(16, 1)[0], true},
                          Case{"boot search off", false, true, false, false, 0xEE, false},
                          Case{"nothing", false, false, true, false, 0xEE, false}}) {
        backend.devices.clear();
        if (c.userDevice) backend.attach(0x5EA1, 0x1111, 64);
        if (c.bootDevice) backend.attach(a05.vid, a05.pid, a05.report_length);
        ui.checkBootLoaderId = c.checkBootLoader;
        // A marker that shows whether any firmware was loaded in this case; without it, bytes from
        // the case before would remain.
        std::fill(image.data(), image.data() + 16, 0xEE);
        // Read again for each case, so a choice or label from the previous search does not carry
        // over.
        config::FirmwareSelection selection = read(file);
        DeviceSearch search;
        search.checkBootLoaderId = c.checkBootLoader;
        search.product = &selection;
        const Result<TargetDevice> found = FindTargetDevice(transport, search);
        EXPECT_EQ(found.has_value(), c.found) << c.name;
        EXPECT_EQ(image.data()[0], c.firstByte) << c.name;
        EXPECT_EQ(found && found->bootMode, c.bootMode) << c.name;
        // An error other than NoDevice would mean that a device was there but its firmware failed,
        // so presence is worked out separately from success.
        const bool present = found || found.error().code != ErrorCode::NoDevice;
        EXPECT_EQ(present, c.found) << c.name;  // every firmware here loads
        if (c.bootMode) {
            // A device found in its boot loader has no firmware version to show, so the label
            // reads NULL after the name set above.
            EXPECT_EQ(selection.labels().deviceVersion, "Device Ver : NULL");
            EXPECT_EQ(found->pid, a05.pid);
        }
    }
}

// VID and PID match in both rounds, so only the product string can decide: "Other Product" is
// accepted while the check is off and refused against "orvel keyboard" once it is on.
TEST_F(FindTargetDeviceTest, ProductStringIsCheckedOnlyWhenAsked) {
    fwFile("a.hex", makeHex(pattern(16, 1)));
    const std::string file =
        "[SpecialPID]\nCount=1\n"
        "[SpecialPID0]\nVID=0x5EA1\nPID=0x1111\nChipName=ZT32A05\nFWName=a.hex\nFWType=HEX\n";
    backend.attach(0x5EA1, 0x1111, 64, 0x0100, "Other Product");
    for (const bool check : {false, true}) {
        config::FirmwareSelection selection = read(file);
        DeviceSearch search;
        // Leaves the entry's own VID and PID as the only way to be found.
        search.checkBootLoaderId = false;
        search.checkProductString = check;
        search.productString = "orvel keyboard";
        search.product = &selection;
        EXPECT_EQ(FindTargetDevice(transport, search).has_value(), !check);
    }
}

// Without a special-PID list: the product's own identity, then the boot
// loader; each found device tells its path, HID version and mode.
TEST_F(FindTargetDeviceTest, OwnIdentityBeforeTheBootLoader) {
    const ISP_ChipInfo& row = initialChipRow(ChipIdByName("ZT32A05"));
    struct Case {
        const char* name;
        bool own, boot, checkBootLoader;
        const char* product;  // the product string to check, nullptr: none
        bool found, bootMode;
    };
    // The "Pad" case shows two rules: a wrong product string rejects the own identity without
    // ending the search, and the boot loader is then accepted although its string is not "Pad"
    // either. The "KEYBOARD" case matches the attached "Keyboard", so letter case does not count.
    for (const Case& c : {Case{"both attached: own identity first", true, true, true, nullptr, true, false},
                          Case{"only the boot loader", false, true, true, nullptr, true, true},
                          Case{"boot-loader search off", false, true, false, nullptr, false, false},
                          Case{"own identity with another product string", true, true, true, "Pad", true, true},
                          Case{"own identity, matching product string", true, true, true, "KEYBOARD", true, false},
                          Case{"nothing", false, false, true, nullptr, false, false}}) {
        SCOPED_TRACE(c.name);
        backend.devices.clear();
        // The boot loader is attached first and takes /dev/fake0, leaving /dev/fake1 for the own
        // identity. A search that simply took the first enumerated device would therefore fail the
        // first case.
        if (c.boot) backend.attach(row.vid, row.pid, row.report_length, 0x0001);
        if (c.own) backend.attach(0x1234, 0x5678, row.report_length, 0x0207);
        DeviceSearch search;
        search.chipRow = row.id;
        search.identity = UsbIdentity{0x1234, 0x5678};
        search.checkBootLoaderId = c.checkBootLoader;
        search.checkProductString = c.product != nullptr;
        search.productString = c.product ? c.product : "";
        transport.set_report_length(8);  // the search sets the chip's own
        const Result<TargetDevice> found = FindTargetDevice(transport, search);
        ASSERT_EQ(found.has_value(), c.found) << (found ? "" : found.error().message);
        // Checked before the not-found cases leave the loop, because the length must be set for
        // the tries even when none succeeds. The 8 set above must be gone.
        EXPECT_EQ(transport.required_feature_length(), row.report_length + 1);
        if (!found) {
            EXPECT_EQ(found.error().code, ErrorCode::NoDevice);
            continue;
        }
        EXPECT_EQ(found->bootMode, c.bootMode);
        EXPECT_EQ(found->vid, c.bootMode ? row.vid : 0x1234);
        EXPECT_EQ(found->pid, c.bootMode ? row.pid : 0x5678);
        // The two devices were attached with different release numbers, so this also proves that
        // the version comes from the device that was chosen.
        EXPECT_EQ(found->hidVersion, c.bootMode ? 0x0001 : 0x0207);
        EXPECT_EQ(found->path, c.bootMode ? "/dev/fake0" : "/dev/fake1");
    }
}

// A special-PID list with entries is the whole search: the product's own
// VID/PID and the plain boot-loader identity are not tried after it.
TEST_F(FindTargetDeviceTest, ASpecialPidListIsTheWholeSearch) {
    fwFile("a.hex", makeHex(pattern(16, 1)));
    config::FirmwareSelection selection = read(
        "[SpecialPID]\nCount=1\n"
        "[SpecialPID0]\nVID=0x5EA1\nPID=0x2222\nChipName=ZT32A05\nFWName=a.hex\nFWType=HEX\n");
    // Deliberately another chip than the entry's ZT32A05: the boot loader of the entry's own chip
    // would count as a match for that entry.
    const ISP_ChipInfo& a04 = initialChipRow(ChipIdByName("ZT32A04"));
    backend.attach(0x1234, 0x5678, 64);
    backend.attach(a04.vid, a04.pid, a04.report_length);
    DeviceSearch search;
    search.chipRow = a04.id;
    search.identity = UsbIdentity{0x1234, 0x5678};
    search.product = &selection;
    // The list has an entry, so there are no plain tries, although both a chip row and an identity
    // are set.
    EXPECT_TRUE(search.plainIdentities().empty());
    const Result<TargetDevice> found = FindTargetDevice(transport, search);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().code, ErrorCode::NoDevice);
    EXPECT_EQ(found.error().message, "no device of the product's special-PID list is present");

    // Its entry's device wins over the product's own identity.
    backend.attach(0x5EA1, 0x2222, 64);
    // The same search object is used again with the entry's device now attached last, behind the
    // two that were passed over.
    const Result<TargetDevice> special = FindTargetDevice(transport, search);
    ASSERT_TRUE(special) << special.error().message;
    EXPECT_EQ(special->pid, 0x2222);
    // The chip comes from the matched entry, not from the ZT32A04 row given in the search.
    EXPECT_EQ(image.chipName, "ZT32A05");
}

// The first present entry ends the search even when its firmware fails: a
// later entry whose device is present too is not taken.
TEST_F(FindTargetDeviceTest, APresentDeviceWhoseFirmwareFailsEndsTheSearch) {
    // Only the second entry's file is written. The first entry names missing.zt8, so its load must
    // fail, while the second would have loaded.
    fwFile("b.hex", makeHex(pattern(16, 2)));
    config::FirmwareSelection selection = read(
        "[SpecialPID]\nCount=2\n"
        "[SpecialPID0]\nVID=0x5EA1\nPID=0x1111\nChipName=ZT32A05\nFWName=missing.zt8\nFWType=ZT8\n"
        "[SpecialPID1]\nVID=0x5EA1\nPID=0x2222\nChipName=ZT32A04\nFWName=b.hex\nFWType=HEX\n");
    // The second entry's device is enumerated first, so the order of the list, not that of the
    // devices, must select the first entry.
    backend.attach(0x5EA1, 0x2222, 64);
    backend.attach(0x5EA1, 0x1111, 64);
    std::fill(image.data(), image.data() + 16, 0xEE);
    DeviceSearch search;
    search.product = &selection;
    const Result<TargetDevice> found = FindTargetDevice(transport, search);
    ASSERT_FALSE(found);
    // NotFound concerns the firmware file. NoDevice here would wrongly tell the caller that
    // nothing was attached.
    EXPECT_EQ(found.error().code, ErrorCode::NotFound) << found.error().message;
    EXPECT_EQ(found.error().message.rfind("special VID 0x5EA1, PID 0x1111: ", 0), 0u) << found.error().message;
    EXPECT_EQ(image.data()[0], 0xEE) << "the second entry's firmware was not loaded";
    // The failed load is shown to the user once, besides the error that is returned.
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_EQ(messages.entries[0].text, "Load ZT8 File Failed!!");
}

TEST(DeviceSearch, PlainIdentitiesAreTheTriesInOrder) {
    const ISP_ChipInfo& row = initialChipRow(ChipIdByName("ZT8A01"));
    DeviceSearch search;
    search.chipRow = row.id;
    // Turns each try into text such as "own 1:2", with decimal numbers, so that kind, identity and
    // order are compared in one step. It captures the search by reference and so sees the later
    // changes to it.
    auto tries = [&] {
        std::vector<std::string> out;
        for (const DeviceSearch::Tried& t : search.plainIdentities()) {
            out.push_back((t.bootLoader ? "boot " : "own ") + std::to_string(t.identity.first) + ":" +
                          std::to_string(t.identity.second));
        }
        return out;
    };
    // No identity is set yet, which leaves the chip's boot loader as the only try.
    EXPECT_EQ(tries(), std::vector<std::string>{"boot " + std::to_string(row.vid) + ":" + std::to_string(row.pid)});
    search.identity = UsbIdentity{1, 2};
    search.checkBootLoaderId = false;
    EXPECT_EQ(tries(), std::vector<std::string>{"own 1:2"});
}

}  // namespace
}  // namespace isp::session
