#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Clock.h"
#include "core/link/HidTransport.h"
#include "core/link/Trace.h"
#include "tests/support/TempDir.h"

namespace isp {
namespace {

// The backend's kind of failure and the text a transfer's status carries.
HidError kindOf(const Status& status) {
    if (status) return HidError::None;
    switch (status.error().code) {
        case ErrorCode::NotFound: return HidError::NotFound;
        case ErrorCode::PermissionDenied: return HidError::AccessDenied;
        default: return HidError::Io;
    }
}
std::string messageOf(const Status& status) { return status ? std::string() : status.error().message; }

using test::Bytes;
using ::testing::HasSubstr;

constexpr std::uint16_t kVid = 0x5EA1;
constexpr std::uint16_t kPid = 0x0101;
constexpr std::uint16_t kUserPid = 0x0042;

// A machine's HID devices as plain data: which class lists each, whether it
// opens, what its transfers do. Every transfer is recorded with its path.
class FakeBackend final : public HidBackend {
public:
    struct Device {
        HidDeviceInfo info;
        HidInterfaceClass cls = HidInterfaceClass::Hid;
        HidError openError = HidError::None;  // what open() reports while listed
        int deniedOpens = 0;                  // the first N opens are refused (udev not done yet)
    };
    struct Transfer {
        std::string path;
        bool isWrite;
        Bytes report;  // report ID byte first, the full length handed in
    };

    std::vector<Device> devices;
    std::vector<Transfer> transfers;
    std::map<std::string, Bytes> replies;  // get-feature data (without report ID) per path
    int enumerations = 0;
    int opens = 0;
    int liveHandles = 0;  // handles not yet closed
    int failTransferAt = -1;           // index into `transfers` of the one that fails
    HidError failWith = HidError::Io;  // NotFound also unplugs the device
    // Called at the start of every enumerate(cls == Hid), i.e. once per poll.
    std::function<void(FakeBackend&)> onPoll;
    // Called at the start of every open, and when the failTransferAt transfer fails.
    std::function<void(FakeBackend&)> onOpen;
    std::function<void(FakeBackend&)> onFailure;

    static HidDeviceInfo info(const std::string& path, std::uint16_t vid, std::uint16_t pid, int featureLength = 9,
                              int reportId = 0, std::string product = {}, std::uint16_t release = 0x0100) {
        HidDeviceInfo i;
        i.path = path;
        i.vid = vid;
        i.pid = pid;
        i.feature_report_length = featureLength;
        i.feature_report_id = reportId;
        i.product = std::move(product);
        i.release = release;
        return i;
    }
    void add(HidDeviceInfo i, HidInterfaceClass cls = HidInterfaceClass::Hid) {
        devices.push_back({std::move(i), cls});
    }
    void remove(const std::string& path) {
        std::erase_if(devices, [&](const Device& d) { return d.info.path == path; });
    }
    Device* find(const std::string& path) {
        for (Device& d : devices)
            if (d.info.path == path) return &d;
        return nullptr;
    }

    std::vector<HidDeviceInfo> enumerate(HidInterfaceClass cls) override {
        if (cls == HidInterfaceClass::Hid) {
            ++enumerations;
            if (onPoll) onPoll(*this);
        }
        std::vector<HidDeviceInfo> out;
        for (const Device& d : devices)
            if (d.cls == cls) out.push_back(d.info);
        return out;
    }

    HidOpenResult open(const std::string& path) override {
        ++opens;
        if (onOpen) onOpen(*this);
        HidOpenResult r;
        Device* d = find(path);
        if (!d) {
            r.error = HidError::NotFound;
            r.detail = path + " is not present";
            return r;
        }
        if (d->deniedOpens > 0) {
            --d->deniedOpens;
            r.error = HidError::AccessDenied;
        } else {
            r.error = d->openError;
        }
        if (r.error == HidError::AccessDenied) r.detail = "no permission to open " + path;
        if (r.error == HidError::None) r.handle = std::make_unique<Handle>(*this, path);
        return r;
    }

    std::string name() const override { return "fake"; }
    std::string portOf(const std::string& path) override {
        const Device* d = find(path);
        return d ? d->info.port : std::string();
    }

private:
    struct Handle final : HidHandle {
        Handle(FakeBackend& b, std::string path) : b(b), path(std::move(path)) { ++b.liveHandles; }
        ~Handle() override { --b.liveHandles; }
        HidError record(bool isWrite, const std::uint8_t* data, std::size_t length) {
            const int index = static_cast<int>(b.transfers.size());
            b.transfers.push_back({path, isWrite, Bytes(data, data + length)});
            // A handle to a node that has gone fails like a stale hidraw fd.
            if (!b.find(path)) return HidError::NotFound;
            if (index == b.failTransferAt) {
                // NotFound stands for the device leaving in mid-transfer.
                if (b.failWith == HidError::NotFound) b.remove(path);
                if (b.onFailure) b.onFailure(b);
                return b.failWith;
            }
            return HidError::None;
        }
        HidError setFeature(const std::uint8_t* data, std::size_t length) override {
            return record(true, data, length);
        }
        HidError getFeature(std::uint8_t* data, std::size_t length) override {
            const HidError e = record(false, data, length);
            if (e != HidError::None) return e;
            const Bytes& reply = b.replies[path];
            std::memcpy(data + 1, reply.data(), std::min(reply.size(), length - 1));
            return HidError::None;
        }
        FakeBackend& b;
        std::string path;
    };
};

class HidTransportTest : public ::testing::Test {
protected:
    FakeBackend backend;
    VirtualClock clock;
    HidTransport transport{backend, clock};

    Bytes writeAndCapture(const Bytes& data) {
        EXPECT_TRUE(transport.write(0, 0, data.data(), data.size()));
        return backend.transfers.empty() ? Bytes{} : backend.transfers.back().report;
    }
};

// --- Matching -------------------------------------------------------------

struct MatchCase {
    const char* name;
    int reportLength;  // chip row's report length: 8 or 64
    HidDeviceInfo device;
    bool checkProduct;
    const char* wantedProduct;
    bool matches;
};

class HidTransportMatch : public HidTransportTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(HidTransportMatch, FindsTheDeviceOnlyWhenEveryRuleHolds) {
    const MatchCase& c = GetParam();
    backend.add(c.device);
    transport.set_report_length(c.reportLength);
    EXPECT_EQ(transport.find_devices(kVid, kPid, c.checkProduct, c.wantedProduct), c.matches ? 1 : 0);
    EXPECT_EQ(transport.device_count(), c.matches ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, HidTransportMatch,
    ::testing::Values(MatchCase{"Feature9For8", 8, FakeBackend::info("a", kVid, kPid, 9), false, "", true},
                      MatchCase{"Feature65For64", 64, FakeBackend::info("a", kVid, kPid, 65), false, "", true},
                      MatchCase{"Feature65For8", 8, FakeBackend::info("a", kVid, kPid, 65), false, "", false},
                      MatchCase{"Feature9For64", 64, FakeBackend::info("a", kVid, kPid, 9), false, "", false},
                      MatchCase{"Feature8For8", 8, FakeBackend::info("a", kVid, kPid, 8), false, "", false},
                      MatchCase{"NoFeatureReport", 8, FakeBackend::info("a", kVid, kPid, 0), false, "", false},
                      MatchCase{"ReportId2", 8, FakeBackend::info("a", kVid, kPid, 9, 2), false, "", false},
                      MatchCase{"ReportIdUnreadable", 8, FakeBackend::info("a", kVid, kPid, 9, -1), false, "", false},
                      MatchCase{"OtherVid", 8, FakeBackend::info("a", kVid + 1, kPid, 9), false, "", false},
                      MatchCase{"OtherPid", 8, FakeBackend::info("a", kVid, kPid + 1, 9), false, "", false},
                      MatchCase{"ProductSameCase", 8, FakeBackend::info("a", kVid, kPid, 9, 0, "ISP Loader"), true,
                                "ISP Loader", true},
                      MatchCase{"ProductOtherCase", 8, FakeBackend::info("a", kVid, kPid, 9, 0, "isp LOADER"), true,
                                "ISP Loader", true},
                      MatchCase{"ProductDiffers", 8, FakeBackend::info("a", kVid, kPid, 9, 0, "ISP Loader2"), true,
                                "ISP Loader", false},
                      MatchCase{"ProductUnknown", 8, FakeBackend::info("a", kVid, kPid, 9, 0, ""), true, "ISP Loader",
                                false},
                      MatchCase{"ProductNotChecked", 8, FakeBackend::info("a", kVid, kPid, 9, 0, "Other"), false,
                                "ISP Loader", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HidTransportTest, TwoDevicesAreCountedAndTransfersGoToTheFirst) {
    backend.add(FakeBackend::info("/dev/hidraw4", kVid, kPid));
    backend.add(FakeBackend::info("/dev/hidraw2", kVid, kPid));
    backend.replies["/dev/hidraw4"] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(transport.find_devices(kVid, kPid), 2);
    EXPECT_EQ(transport.device_count(), 2);
    std::string path;
    EXPECT_TRUE(transport.device_path(path, 1));
    EXPECT_EQ(path, "/dev/hidraw2");
    EXPECT_FALSE(transport.device_path(path, 2));
    EXPECT_FALSE(transport.device_path(path, -1));

    const Bytes frame = {0xAA, 0x55};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(transport.write(kVid, kPid, frame.data(), frame.size()));
        std::uint8_t reply[8] = {};
        ASSERT_TRUE(transport.read(kVid, kPid, reply, sizeof reply));
        EXPECT_EQ(reply[7], 8);
    }
    ASSERT_EQ(backend.transfers.size(), 6u);
    for (const auto& t : backend.transfers) EXPECT_EQ(t.path, "/dev/hidraw4");
}

TEST_F(HidTransportTest, InterfaceClassesAreTriedInOrderAndTheFirstWithAMatchWins) {
    // Only the keyboard class has it: found on the third pass.
    backend.add(FakeBackend::info("kbd", kVid, kPid), HidInterfaceClass::Keyboard);
    backend.add(FakeBackend::info("hid-wrong-length", kVid, kPid, 65), HidInterfaceClass::Hid);
    ASSERT_EQ(transport.find_devices(kVid, kPid), 1);
    std::string path;
    ASSERT_TRUE(transport.device_path(path, 0));
    EXPECT_EQ(path, "kbd");

    // A mouse-class match ends the search before the keyboard class.
    backend.add(FakeBackend::info("mouse", kVid, kPid), HidInterfaceClass::Mouse);
    ASSERT_EQ(transport.find_devices(kVid, kPid), 1);
    ASSERT_TRUE(transport.device_path(path, 0));
    EXPECT_EQ(path, "mouse");

    // The table of the last pass is what remains when nothing matches.
    EXPECT_EQ(transport.find_devices(kVid, kPid + 1), 0);
    EXPECT_EQ(transport.device_count(), 0);
    EXPECT_FALSE(transport.device_path(path, 0));
}

TEST_F(HidTransportTest, TheTableKeepsTheFirstTenMatches) {
    for (int i = 0; i < 12; ++i) backend.add(FakeBackend::info("dev" + std::to_string(i), kVid, kPid));
    ASSERT_EQ(transport.find_devices(kVid, kPid), HidTransport::kMaxDevices);
    std::string path;
    ASSERT_TRUE(transport.device_path(path, 9));
    EXPECT_EQ(path, "dev9");
    EXPECT_FALSE(transport.device_path(path, 10));
}

TEST_F(HidTransportTest, LastVersionIsThatOfTheLastInterfaceWithTheIdentity) {
    backend.add(FakeBackend::info("a", kVid, kPid, 9, 0, "", 0x0110));
    backend.add(FakeBackend::info("b", kVid, kPid, 65, 0, "", 0x0120));  // right identity, wrong length
    backend.add(FakeBackend::info("c", kVid, kUserPid, 9, 0, "", 0x0999));
    EXPECT_EQ(transport.find_devices(kVid, kPid), 1);
    EXPECT_EQ(transport.last_version(), 0x0120);
    // A search that finds no interface of the identity leaves it as it was.
    EXPECT_EQ(transport.find_devices(kVid, 0x7777), 0);
    EXPECT_EQ(transport.last_version(), 0x0120);
    EXPECT_EQ(transport.find_devices(kVid, kUserPid), 1);
    EXPECT_EQ(transport.last_version(), 0x0999);
}

// --- Transfers ------------------------------------------------------------

struct WriteCase {
    const char* name;
    int featureLength;
    std::size_t dataBytes;
};

class HidTransportWrite : public HidTransportTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(HidTransportWrite, CutsOrPadsToTheReportLength) {
    const WriteCase& c = GetParam();
    backend.add(FakeBackend::info("d", kVid, kPid, c.featureLength));
    transport.set_report_length(c.featureLength - 1);
    ASSERT_EQ(transport.find_devices(kVid, kPid), 1);
    Bytes data(c.dataBytes);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0x80 + i);

    const Bytes sent = writeAndCapture(data);
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(c.featureLength));
    EXPECT_EQ(sent[0], 0) << "report ID";
    for (std::size_t i = 1; i < sent.size(); ++i) {
        const std::uint8_t want = i - 1 < data.size() ? data[i - 1] : 0;
        EXPECT_EQ(sent[i], want) << "byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, HidTransportWrite,
                         ::testing::Values(WriteCase{"Write64To8", 9, 64}, WriteCase{"Write8To8", 9, 8},
                                           WriteCase{"Write3To8", 9, 3}, WriteCase{"Write0To8", 9, 0},
                                           WriteCase{"Write8To64", 65, 8}, WriteCase{"Write64To64", 65, 64},
                                           WriteCase{"Write100To64", 65, 100}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HidTransportTest, ReadReturnsAtMostTheReportAndLeavesTheRestOfTheBuffer) {
    struct Case {
        int featureLength;
        std::size_t asked;
        std::size_t delivered;
    };
    for (const Case c : {Case{9, 8, 8}, Case{9, 64, 8}, Case{9, 3, 3}, Case{65, 8, 8}, Case{65, 64, 64}}) {
        SCOPED_TRACE(std::to_string(c.featureLength) + "/" + std::to_string(c.asked));
        backend.devices.clear();
        backend.transfers.clear();
        backend.add(FakeBackend::info("d", kVid, kPid, c.featureLength));
        transport.set_report_length(c.featureLength - 1);
        ASSERT_EQ(transport.find_devices(kVid, kPid), 1);
        Bytes reply(static_cast<std::size_t>(c.featureLength - 1));
        for (std::size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<std::uint8_t>(i + 1);
        backend.replies["d"] = reply;

        Bytes buffer(100, 0xEE);
        ASSERT_TRUE(transport.read(0, 0, buffer.data(), c.asked));
        ASSERT_EQ(backend.transfers.size(), 1u);
        EXPECT_EQ(backend.transfers[0].report.size(), static_cast<std::size_t>(c.featureLength));
        EXPECT_EQ(backend.transfers[0].report[0], 0) << "report ID asked for";
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            const std::uint8_t want = i < c.delivered ? static_cast<std::uint8_t>(i + 1) : 0xEE;
            ASSERT_EQ(buffer[i], want) << "byte " << i;
        }
    }
}

TEST_F(HidTransportTest, ShortReplyIsZeroPadded) {
    backend.add(FakeBackend::info("d", kVid, kPid, 9));
    backend.replies["d"] = {0x11, 0x22};
    ASSERT_EQ(transport.find_devices(kVid, kPid), 1);
    std::uint8_t buffer[8];
    std::memset(buffer, 0xEE, sizeof buffer);
    ASSERT_TRUE(transport.read(0, 0, buffer, sizeof buffer));
    EXPECT_THAT(buffer, ::testing::ElementsAre(0x11, 0x22, 0, 0, 0, 0, 0, 0));
}

TEST_F(HidTransportTest, FailedTransfersReturnFalseAndSayWhy) {
    backend.add(FakeBackend::info("/dev/hidraw1", kVid, kPid));
    ASSERT_EQ(transport.find_devices(kVid, kPid), 1);
    const std::uint8_t frame[8] = {1};
    std::uint8_t buffer[8];
    std::memset(buffer, 0xEE, sizeof buffer);

    backend.failTransferAt = 0;
    const TransferStatus sent = transport.write(0, 0, frame, 8);
    EXPECT_FALSE(sent);
    EXPECT_EQ(kindOf(sent), HidError::Io);
    EXPECT_THAT(messageOf(sent), HasSubstr("set-feature failed on /dev/hidraw1"));

    backend.failTransferAt = 1;
    const TransferStatus received = transport.read(0, 0, buffer, 8);
    EXPECT_FALSE(received);
    EXPECT_THAT(messageOf(received), HasSubstr("get-feature failed on /dev/hidraw1"));
    EXPECT_EQ(buffer[0], 0xEE) << "a failed read leaves the caller's buffer alone";

    const TransferStatus sent2 = transport.write(0, 0, frame, 8);
    EXPECT_TRUE(sent2);
    EXPECT_EQ(kindOf(sent2), HidError::None);
    // Without a re-selection identity nothing is retried.
    EXPECT_EQ(backend.transfers.size(), 3u);
}

TEST_F(HidTransportTest, TransfersWithoutADeviceFail) {
    const std::uint8_t frame[8] = {};
    std::uint8_t buffer[8];
    const TransferStatus sent = transport.write(0, 0, frame, 8);
    EXPECT_FALSE(sent);
    EXPECT_EQ(kindOf(sent), HidError::NotFound);
    EXPECT_FALSE(transport.read(0, 0, buffer, 8));
    EXPECT_EQ(backend.opens, 0);
}

TEST_F(HidTransportTest, OutOfRangeReportLengthNeverOverrunsTheBuffer) {
    const Bytes big(HidTransport::kBufferSize * 2, 0x5A);
    for (int reportLength : {-5, -1, 0, 100000}) {
        SCOPED_TRACE(reportLength);
        transport.set_report_length(reportLength);
        EXPECT_FALSE(transport.write(0, 0, big.data(), big.size()));
        Bytes buffer(HidTransport::kBufferSize * 2);
        EXPECT_FALSE(transport.read(0, 0, buffer.data(), buffer.size()));
    }
}

// --- Permission and re-selection ------------------------------------------

TEST_F(HidTransportTest, PermissionDeniedIsReportedAsSuchNamingTheNode) {
    backend.add(FakeBackend::info("/dev/hidraw3", kVid, kUserPid));
    backend.devices[0].openError = HidError::AccessDenied;
    ASSERT_EQ(transport.find_devices(kVid, kUserPid), 1);  // listing needs no access

    const Status probe = transport.probe_access(0);
    ASSERT_FALSE(probe);
    EXPECT_EQ(probe.error().code, ErrorCode::PermissionDenied);
    EXPECT_THAT(probe.error().message, HasSubstr("/dev/hidraw3"));

    // With a boot-loader identity set but no such device listed, waiting
    // would not help: reported at once.
    transport.set_reselect_identity(std::pair{kVid, kPid});
    const std::uint8_t frame[8] = {};
    const TransferStatus sent = transport.write(0, 0, frame, 8);
    EXPECT_FALSE(sent);
    EXPECT_EQ(kindOf(sent), HidError::AccessDenied);
    EXPECT_THAT(messageOf(sent), HasSubstr("/dev/hidraw3"));
    EXPECT_EQ(clock.nowMicros(), 0);
    EXPECT_TRUE(backend.transfers.empty());
}

TEST_F(HidTransportTest, VanishedDeviceIsReselectedUnderItsBootLoaderIdentity) {
    // User-mode device on hidraw3; after the boot command it disappears and
    // its boot loader shows up as hidraw5 after a few polls.
    backend.add(FakeBackend::info("/dev/hidraw3", kVid, kUserPid));
    ASSERT_EQ(transport.find_devices(kVid, kUserPid), 1);
    transport.set_reselect_identity(std::pair{kVid, kPid}, 3000);
    const std::uint8_t boot[8] = {0xB0};
    ASSERT_TRUE(transport.write(0, 0, boot, 8));

    backend.remove("/dev/hidraw3");
    constexpr int kPollsUntilBack = 7;
    backend.onPoll = [n = 0](FakeBackend& b) mutable {
        if (++n == kPollsUntilBack) b.add(FakeBackend::info("/dev/hidraw5", kVid, kPid, 9, 0, "", 0x0203));
    };
    backend.replies["/dev/hidraw5"] = {0x01, 0x02};
    std::uint8_t reply[8] = {};
    const std::uint8_t getVersion[8] = {0x01};
    const TransferStatus sent = transport.write(0, 0, getVersion, 8);
    ASSERT_TRUE(sent) << sent.error().message;
    ASSERT_TRUE(transport.read(0, 0, reply, 8));
    EXPECT_EQ(reply[1], 0x02);

    std::string path;
    ASSERT_TRUE(transport.device_path(path, 0));
    EXPECT_EQ(path, "/dev/hidraw5");
    EXPECT_EQ(transport.last_version(), 0x0203);
    EXPECT_EQ(transport.last_pid(), kPid);
    EXPECT_EQ(backend.transfers.back().path, "/dev/hidraw5");
    // Waited one poll interval per miss, in virtual time.
    EXPECT_EQ(clock.nowMicros(), (kPollsUntilBack - 1) * HidTransport::kReselectPollMs * 1000);
}

// On a production line a second unit may already wait in its boot loader:
// when the selected device restarts, the run must follow that device, not
// move over to the other unit.
TEST_F(HidTransportTest, ReselectionNeverTakesAUnitThatWasAlreadyAttached) {
    backend.add(FakeBackend::info("/dev/hidraw3", kVid, kUserPid));
    backend.add(FakeBackend::info("/dev/hidraw4", kVid, kPid));  // another unit, in its boot loader
    ASSERT_EQ(transport.find_devices(kVid, kUserPid), 1);
    transport.set_reselect_identity(std::pair{kVid, kPid}, 1000);
    backend.remove("/dev/hidraw3");

    const std::uint8_t frame[8] = {0x01};
    const TransferStatus sent = transport.write(0, 0, frame, 8);
    EXPECT_FALSE(sent);  // only the bystander is there: not taken
    EXPECT_EQ(kindOf(sent), HidError::NotFound);
    for (const auto& t : backend.transfers) EXPECT_NE(t.path, "/dev/hidraw4");

    backend.add(FakeBackend::info("/dev/hidraw6", kVid, kPid));  // our unit comes back
    EXPECT_TRUE(transport.write(0, 0, frame, 8));
    std::string path;
    ASSERT_TRUE(transport.device_path(path, 0));
    EXPECT_EQ(path, "/dev/hidraw6");
}

// Two units restart into their boot loaders at the same moment, and the
// kernel hands each one the node name the other had. Each run's transport
// follows its own unit by its USB port: the neighbour found on its old node
// is refused, and its unit is waited for at its port.
TEST(HidTransportPorts, UnitsTradingNodeNamesAreEachFollowedByPort) {
    FakeBackend backend;
    VirtualClock clock;
    auto unit = [](const std::string& path, std::uint16_t pid, const std::string& port) {
        HidDeviceInfo i = FakeBackend::info(path, kVid, pid);
        i.port = port;
        return i;
    };
    backend.add(unit("/dev/hidraw3", kUserPid, "1-1"));
    backend.add(unit("/dev/hidraw4", kUserPid, "1-2"));
    HidTransport first{backend, clock};
    HidTransport second{backend, clock};
    first.set_path("/dev/hidraw3");
    second.set_path("/dev/hidraw4");
    ASSERT_EQ(first.find_devices(kVid, kUserPid), 1);
    ASSERT_EQ(second.find_devices(kVid, kUserPid), 1);
    first.set_reselect_identity(std::pair{kVid, kPid}, 3000);
    second.set_reselect_identity(std::pair{kVid, kPid}, 3000);
    EXPECT_EQ(first.follow_port(), "1-1");
    EXPECT_EQ(second.follow_port(), "1-2");

    // Both leave; the second unit comes back first, on the first's old node,
    // and the first unit comes back four polls later on the second's.
    backend.devices.clear();
    backend.add(unit("/dev/hidraw3", kPid, "1-2"));
    constexpr int kPollsUntilBack = 4;
    backend.onPoll = [n = 0](FakeBackend& b) mutable {
        if (++n == kPollsUntilBack) b.devices.push_back({[] {
            HidDeviceInfo i = FakeBackend::info("/dev/hidraw4", kVid, kPid);
            i.port = "1-1";
            return i;
        }()});
    };

    const std::uint8_t frame[8] = {0x01};
    const TransferStatus toFirst = first.write(0, 0, frame, 8);
    ASSERT_TRUE(toFirst) << toFirst.error().message;
    const TransferStatus toSecond = second.write(0, 0, frame, 8);
    ASSERT_TRUE(toSecond) << toSecond.error().message;

    ASSERT_EQ(backend.transfers.size(), 2u);
    EXPECT_EQ(backend.transfers[0].path, "/dev/hidraw4");
    EXPECT_EQ(backend.transfers[1].path, "/dev/hidraw3");
    std::string path;
    ASSERT_TRUE(first.device_path(path, 0));
    EXPECT_EQ(path, "/dev/hidraw4");
    EXPECT_EQ(first.device(0)->port, "1-1");
    ASSERT_TRUE(second.device_path(path, 0));
    EXPECT_EQ(path, "/dev/hidraw3");
    EXPECT_EQ(second.device(0)->port, "1-2");
    // The first run waited for its own unit rather than take the neighbour.
    EXPECT_EQ(clock.nowMicros(), (kPollsUntilBack - 1) * HidTransport::kReselectPollMs * 1000);
}

// A unit whose port is not known is followed as before: by its node and the
// bystander rule. A unit that got its own node back is taken at once.
TEST(HidTransportPorts, WithoutAPortTheNodeIsFollowedAndItsOwnNodeBackIsTaken) {
    for (const char* port : {"", "1-1"}) {
        SCOPED_TRACE(port);
        FakeBackend backend;
        VirtualClock clock;
        HidTransport transport{backend, clock};
        HidDeviceInfo before = FakeBackend::info("/dev/hidraw3", kVid, kUserPid);
        before.port = port;
        backend.add(before);
        ASSERT_EQ(transport.find_devices(kVid, kUserPid), 1);
        transport.set_reselect_identity(std::pair{kVid, kPid}, 1000);
        EXPECT_EQ(transport.follow_port(), port);
        backend.devices.clear();
        HidDeviceInfo after = FakeBackend::info("/dev/hidraw3", kVid, kPid);
        after.port = port;
        backend.add(after);
        const std::uint8_t frame[8] = {0x01};
        const TransferStatus sent = transport.write(0, 0, frame, 8);
        ASSERT_TRUE(sent) << sent.error().message;
        EXPECT_EQ(backend.transfers.back().path, "/dev/hidraw3");
        EXPECT_EQ(clock.nowMicros(), 0);
    }
}

TEST_F(HidTransportTest, ReselectionWaitsForAccessOnTheNewNode) {
    backend.add(FakeBackend::info("/dev/hidraw3", kVid, kUserPid));
    ASSERT_EQ(transport.find_devices(kVid, kUserPid), 1);
    transport.set_reselect_identity(std::pair{kVid, kPid}, 3000);
    backend.remove("/dev/hidraw3");
    backend.add(FakeBackend::info("/dev/hidraw5", kVid, kPid));
    backend.devices.back().deniedOpens = 4;  // udev has not granted access yet

    const std::uint8_t frame[8] = {0x01};
    const TransferStatus sent = transport.write(0, 0, frame, 8);
    ASSERT_TRUE(sent) << sent.error().message;
    EXPECT_EQ(backend.transfers.back().path, "/dev/hidraw5");
    EXPECT_EQ(clock.nowMicros(), 4 * HidTransport::kReselectPollMs * 1000);
}

// The restarted device got the old node number back, and the node refuses
// access until udev has applied the rule.
TEST_F(HidTransportTest, ReusedNodeThatRefusesAccessIsWaitedFor) {
    backend.add(FakeBackend::info("/dev/hidraw3", kVid, kUserPid));
    ASSERT_EQ(transport.find_devices(kVid, kUserPid), 1);
    transport.set_reselect_identity(std::pair{kVid, kPid}, 3000);
    backend.remove("/dev/hidraw3");
    backend.add(FakeBackend::info("/dev/hidraw3", kVid, kPid));
    backend.devices.back().deniedOpens = 3;

    const std::uint8_t frame[8] = {0x01};
    const TransferStatus sent = transport.write(0, 0, frame, 8);
    ASSERT_TRUE(sent) << sent.error().message;
    EXPECT_EQ(backend.transfers.back().path, "/dev/hidraw3");
    EXPECT_EQ(transport.device(0)->pid, kPid);
    // The first refusal came from the transfer's own open, two more in the polls.
    EXPECT_EQ(clock.nowMicros(), 2 * HidTransport::kReselectPollMs * 1000);
}

TEST_F(HidTransportTest, ReselectionGivesUpWithinItsBound) {
    struct Case {
        const char* name;
        bool appearsDenied;  // the boot loader shows up but never becomes accessible
        HidError want;
        const char* detail;
    };
    for (const Case c : {Case{"never back", false, HidError::NotFound, "did not come back as 5EA1:0101 within 2000 ms"},
                         Case{"never accessible", true, HidError::AccessDenied, "/dev/hidraw8"}}) {
        SCOPED_TRACE(c.name);
        backend.devices.clear();
        backend.add(FakeBackend::info("/dev/hidraw3", kVid, kUserPid));
        ASSERT_EQ(transport.find_devices(kVid, kUserPid), 1);
        transport.set_reselect_identity(std::pair{kVid, kPid}, 2000);
        backend.remove("/dev/hidraw3");
        if (c.appearsDenied) {
            backend.add(FakeBackend::info("/dev/hidraw8", kVid, kPid));
            backend.devices.back().openError = HidError::AccessDenied;
        }
        const std::int64_t start = clock.nowMicros();
        const std::uint8_t frame[8] = {};
        const TransferStatus sent = transport.write(0, 0, frame, 8);
        EXPECT_FALSE(sent);
        EXPECT_EQ(kindOf(sent), c.want);
        EXPECT_THAT(messageOf(sent), HasSubstr(c.detail));
        const std::int64_t waited = clock.nowMicros() - start;
        EXPECT_GE(waited, 2000 * 1000);
        EXPECT_LT(waited, (2000 + HidTransport::kReselectPollMs) * 1000);
    }
}

// Time may jump past the deadline while the wait is between a look and its
// check of the clock (a busy machine, or another unit's waits in virtual
// time): the wait still ends with a look made after the deadline, which finds
// the device that came back meanwhile.
TEST_F(HidTransportTest, ReselectionLooksOnceMoreAfterTheDeadline) {
    backend.add(FakeBackend::info("/dev/hidraw3", kVid, kUserPid));
    ASSERT_EQ(transport.find_devices(kVid, kUserPid), 1);
    transport.set_reselect_identity(std::pair{kVid, kPid}, 2000);
    backend.remove("/dev/hidraw3");
    int polls = 0;
    backend.onPoll = [&](FakeBackend& b) {
        if (++polls == 1) {
            clock.advanceMicros(6000 * 1000);  // nothing listed yet, and the deadline gone by
        } else if (polls == 2) {
            b.add(FakeBackend::info("/dev/hidraw8", kVid, kPid));
        }
    };
    const std::uint8_t frame[8] = {};
    const TransferStatus sent = transport.write(0, 0, frame, 8);
    EXPECT_TRUE(sent) << messageOf(sent);
    EXPECT_EQ(polls, 2);
    ASSERT_FALSE(backend.transfers.empty());
    EXPECT_EQ(backend.transfers.back().path, "/dev/hidraw8");
}

TEST_F(HidTransportTest, WithoutAReselectionIdentityAVanishedDeviceFailsAtOnce) {
    backend.add(FakeBackend::info("/dev/hidraw3", kVid, kPid));
    ASSERT_EQ(transport.find_devices(kVid, kPid), 1);
    backend.remove("/dev/hidraw3");
    backend.add(FakeBackend::info("/dev/hidraw5", kVid, kPid));
    const std::uint8_t frame[8] = {};
    const TransferStatus sent = transport.write(0, 0, frame, 8);
    EXPECT_FALSE(sent);
    EXPECT_EQ(kindOf(sent), HidError::NotFound);
    EXPECT_EQ(clock.nowMicros(), 0);
    EXPECT_EQ(backend.enumerations, 1);  // only find_devices' own pass
}

// The node vanishes between open and transfer: the device is picked up under
// its boot-loader identity and the frame sent once more, there.
TEST_F(HidTransportTest, DeviceLostDuringATransferIsReselectedOnce) {
    backend.add(FakeBackend::info("/dev/hidraw3", kVid, kPid));
    ASSERT_EQ(transport.find_devices(kVid, kPid), 1);
    transport.set_reselect_identity(std::pair{kVid, kPid}, 1000);
    backend.add(FakeBackend::info("/dev/hidraw6", kVid, kPid));
    backend.failTransferAt = 0;
    backend.failWith = HidError::NotFound;

    const std::uint8_t frame[8] = {0x42};
    const TransferStatus sent = transport.write(0, 0, frame, 8);
    ASSERT_TRUE(sent) << sent.error().message;
    ASSERT_EQ(backend.transfers.size(), 2u);
    EXPECT_EQ(backend.transfers[0].path, "/dev/hidraw3");
    EXPECT_EQ(backend.transfers[1].path, "/dev/hidraw6");
    EXPECT_EQ(backend.transfers[1].report, backend.transfers[0].report);
}

// A device leaving under a transfer may fail it with a plain I/O error (uhid
// and usbhid do, with EIO or EPROTO, while the node is being removed). When
// the node turns out gone, that is a departure like any other; a device still
// there keeps its I/O error and gets nothing twice.
TEST_F(HidTransportTest, IoErrorOfADeviceThatLeftIsADeparture) {
    struct Case {
        const char* name;
        bool identity;       // a boot-loader identity is set
        int goneAfterOpens;  // the node goes after this many more opens (-1: stays)
        HidError want;
        std::size_t transfers;
        std::int64_t waitedMs;
    };
    for (const Case c : {Case{"gone with the error", true, 0, HidError::None, 2, 0},
                         Case{"gone a moment later", true, 2, HidError::None, 2, 2 * HidTransport::kGoneCheckPollMs},
                         Case{"still there", true, -1, HidError::Io, 1, HidTransport::kGoneCheckMs},
                         Case{"no identity", false, 0, HidError::Io, 1, 0}}) {
        SCOPED_TRACE(c.name);
        backend = FakeBackend{};
        backend.add(FakeBackend::info("/dev/hidraw3", kVid, kPid));
        ASSERT_EQ(transport.find_devices(kVid, kPid), 1);
        transport.set_reselect_identity(c.identity ? std::optional(std::pair{kVid, kPid}) : std::nullopt, 1000);
        backend.failTransferAt = 0;
        backend.failWith = HidError::Io;
        int opensLeft = -1;
        backend.onFailure = [&](FakeBackend&) { opensLeft = c.goneAfterOpens; };
        backend.onOpen = [&](FakeBackend& b) {
            // The failed transfer's handle is closed before the look: a node
            // held open may not go away (a uhid device waits for it).
            if (opensLeft >= 0) {
                EXPECT_EQ(b.liveHandles, 0);
            }
            if (opensLeft < 0 || opensLeft-- > 0) return;
            b.remove("/dev/hidraw3");
            b.add(FakeBackend::info("/dev/hidraw6", kVid, kPid));
        };
        const std::int64_t start = clock.nowMicros();
        const std::uint8_t frame[8] = {0x42};
        const TransferStatus sent = transport.write(0, 0, frame, 8);
        EXPECT_EQ(kindOf(sent), c.want) << messageOf(sent);
        ASSERT_EQ(backend.transfers.size(), c.transfers);
        if (c.transfers == 2) {
            EXPECT_EQ(backend.transfers[1].path, "/dev/hidraw6");
            EXPECT_EQ(backend.transfers[1].report, backend.transfers[0].report);
        }
        EXPECT_EQ(clock.nowMicros() - start, c.waitedMs * 1000);
    }
}

// --- Keeping the device open ----------------------------------------------

TEST_F(HidTransportTest, KeepOpenOpensOnceAndRecoversFromAStaleHandle) {
    backend.add(FakeBackend::info("/dev/hidraw3", kVid, kPid));
    ASSERT_EQ(transport.find_devices(kVid, kPid), 1);
    const std::uint8_t frame[8] = {};

    // Per transfer by default.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(transport.write(0, 0, frame, 8));
    EXPECT_EQ(backend.opens, 3);

    transport.set_keep_open(true);
    backend.opens = 0;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(transport.write(0, 0, frame, 8));
    EXPECT_EQ(backend.opens, 1);

    // The device restarted at the same node: the kept handle is stale, a
    // fresh open works.
    backend.remove("/dev/hidraw3");
    backend.onPoll = nullptr;
    const std::size_t before = backend.transfers.size();
    backend.add(FakeBackend::info("/dev/hidraw3", kVid, kPid));
    backend.failTransferAt = static_cast<int>(before);
    ASSERT_TRUE(transport.write(0, 0, frame, 8));
    EXPECT_EQ(backend.transfers.size(), before + 2);
    EXPECT_EQ(backend.opens, 2);
}

TEST_F(HidTransportTest, KeepOpenDoesNotResendAFrameThatFailedOnAFreshHandle) {
    backend.add(FakeBackend::info("/dev/hidraw3", kVid, kPid));
    ASSERT_EQ(transport.find_devices(kVid, kPid), 1);
    transport.set_keep_open(true);
    backend.failTransferAt = 0;
    const std::uint8_t frame[8] = {};
    const TransferStatus sent = transport.write(0, 0, frame, 8);
    EXPECT_FALSE(sent);
    EXPECT_EQ(backend.transfers.size(), 1u);
    EXPECT_EQ(kindOf(sent), HidError::Io);
    EXPECT_THAT(messageOf(sent), HasSubstr("/dev/hidraw3"));
}

// --- Trace ----------------------------------------------------------------

TEST_F(HidTransportTest, TraceRecordsEveryTransferInTheExactFormat) {
    const test::TempDir dir;
    const std::string file = (dir / "trace.txt").string();
    Trace trace(clock);
    const Status opened = trace.open(file);
    ASSERT_TRUE(opened) << opened.error().message;
    backend.add(FakeBackend::info("d", kVid, kPid, 9));
    backend.replies["d"] = {0x5A, 0x01, 0x00, 0xFF, 0xAB, 0xCD, 0xEF, 0x10};
    ASSERT_EQ(transport.find_devices(kVid, kPid), 1);
    transport.set_trace(&trace);

    clock.advanceMicros(5000);  // time counts from the first transfer
    const Bytes frame = {0x01, 0xAA, 0x55};
    std::uint8_t reply[8];
    ASSERT_TRUE(transport.write(0, 0, frame.data(), frame.size()));
    clock.advanceMicros(10250);
    ASSERT_TRUE(transport.read(0, 0, reply, 8));
    clock.advanceMicros(1);
    backend.failTransferAt = 2;
    const Bytes big(64, 0x22);  // cut to the report length in the trace too
    EXPECT_FALSE(transport.write(0, 0, big.data(), big.size()));
    clock.advanceMicros(1999);
    backend.failTransferAt = 3;
    EXPECT_FALSE(transport.read(0, 0, reply, 8));
    trace.close();

    EXPECT_EQ(test::readText(file),
              "# isptool trace 1\n"
              "0.000 W 01 AA 55 00 00 00 00 00\n"
              "10.250 R 5A 01 00 FF AB CD EF 10\n"
              "10.251 W! 22 22 22 22 22 22 22 22\n"
              "12.250 R!\n");
}

}  // namespace
}  // namespace isp
