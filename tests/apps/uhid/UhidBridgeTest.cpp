// The uhid bridge without a kernel: the test plays the kernel's side of
// /dev/uhid over a packet socket pair, sending the events the kernel sends
// and checking every answer byte by byte.
#include <gtest/gtest.h>

#include <linux/uhid.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <vector>

#include "apps/uhid/UhidBridge.h"
#include "core/base/Clock.h"
#include "core/protocol/Protocol.h"
#include "platform/linux/ReportDescriptor.h"
#include "sim/SimBackend.h"
#include "sim/SimDescription.h"

namespace isp::uhid::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The bridge on one end of a socket pair, the test as the kernel on the other.
struct FakeKernel {
    explicit FakeKernel(const std::string& description) {
        auto created = sim::createFromDescription(description, clock);
        EXPECT_TRUE(created.has_value());
        backend = std::move(*created);
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
        kernel = fds[1];
        bridge = std::make_unique<UhidBridge>(fds[0], *backend, backend->device(0));
    }
    ~FakeKernel() {
        bridge.reset();
        ::close(kernel);
    }

    // The next event the bridge wrote, if any arrives within `ms`.
    std::optional<uhid_event> next(int ms = 1000) {
        pollfd p{kernel, POLLIN, 0};
        if (::poll(&p, 1, ms) != 1) return std::nullopt;
        uhid_event ev{};
        if (::read(kernel, &ev, sizeof ev) <= 0) return std::nullopt;
        return ev;
    }
    void post(const uhid_event& ev) {
        ASSERT_EQ(::write(kernel, &ev, sizeof ev), static_cast<ssize_t>(sizeof ev));
        ASSERT_TRUE(bridge->handleEvent().has_value());
        ASSERT_TRUE(bridge->sync().has_value());
    }
    // A set-report as hidraw passes it on: report ID byte first.
    std::optional<uhid_event> setReport(std::uint32_t id, const Bytes& report, std::uint8_t type = UHID_FEATURE_REPORT) {
        uhid_event ev{};
        ev.type = UHID_SET_REPORT;
        ev.u.set_report.id = id;
        ev.u.set_report.rnum = report.empty() ? 0 : report[0];
        ev.u.set_report.rtype = type;
        ev.u.set_report.size = static_cast<std::uint16_t>(report.size());
        std::memcpy(ev.u.set_report.data, report.data(), report.size());
        post(ev);
        return next();
    }
    std::optional<uhid_event> getReport(std::uint32_t id, std::uint8_t reportNumber = 0, int waitMs = 1000) {
        uhid_event ev{};
        ev.type = UHID_GET_REPORT;
        ev.u.get_report.id = id;
        ev.u.get_report.rnum = reportNumber;
        ev.u.get_report.rtype = UHID_FEATURE_REPORT;
        post(ev);
        return next(waitMs);
    }

    VirtualClock clock;
    std::unique_ptr<sim::SimBackend> backend;
    int kernel = -1;
    std::unique_ptr<UhidBridge> bridge;
};

Bytes report(std::initializer_list<std::uint8_t> payload, std::size_t dataBytes) {
    Bytes r(dataBytes + 1, 0);  // report ID 0, then the payload zero-padded
    std::copy(payload.begin(), payload.end(), r.begin() + 1);
    return r;
}

// The user-mode boot command as a set-report: report ID 0, signature, 0xCC.
Bytes bootRequest() {
    Bytes b(9, 0x00);
    std::copy(protocol::kUserModeSignature.begin(), protocol::kUserModeSignature.end(), b.begin() + 1);
    b[8] = 0xCC;
    return b;
}

uhid_event event(std::uint32_t type) {
    uhid_event ev{};
    ev.type = type;
    return ev;
}

// The descriptor the kernel gets says what our own sysfs reader must read
// back: the feature length with the ID byte, the report ID, the usage page.
TEST(UhidDescriptor, ReadsBackAsTheDeviceWasDescribed) {
    struct Case {
        int length, id;
        std::uint16_t page, usage;
    };
    for (const Case c : {Case{9, 0, 0xFF00, 0x01}, Case{65, 0, 0xFF00, 0x01}, Case{9, 2, 0xFF00, 0x01},
                         Case{300, 0, 0x0001, 0x06}, Case{2, 0, 0xFF00, 0x01}}) {
        HidDeviceInfo info;
        info.feature_report_length = c.length;
        info.feature_report_id = c.id;
        info.usage_page = c.page;
        info.usage = c.usage;
        const Bytes d = featureReportDescriptor(info);
        const auto parsed = ReportDescriptor::parse(d);
        ASSERT_TRUE(parsed.has_value()) << c.length << ": " << parsed.error().message;
        EXPECT_EQ(parsed->feature_report_length(), c.length);
        EXPECT_EQ(parsed->feature_report_id(), c.id);
        EXPECT_EQ(parsed->uses_report_ids(), c.id != 0);
        EXPECT_EQ(parsed->usage_page(), c.page);
        EXPECT_EQ(parsed->usage(), c.usage);
    }
    HidDeviceInfo none;
    none.feature_report_length = 1;  // the ID byte alone: nothing to describe
    EXPECT_TRUE(featureReportDescriptor(none).empty());
}

TEST(UhidBridge, CreatesTheKernelDeviceUnderTheCurrentIdentity) {
    FakeKernel k("ZT8A01:mode=user,product=Pad,serial=S1");
    ASSERT_TRUE(k.bridge->sync().has_value());
    const auto ev = k.next();
    ASSERT_TRUE(ev);
    ASSERT_EQ(ev->type, UHID_CREATE2);
    const uhid_create2_req& c = ev->u.create2;
    EXPECT_EQ(c.vendor, 0x5EA1u);
    EXPECT_EQ(c.product, 0x1000u);
    EXPECT_EQ(c.bus, 0x03);  // USB: hidapi skips a virtual-bus device
    EXPECT_STREQ(reinterpret_cast<const char*>(c.name), "Pad");
    EXPECT_STREQ(reinterpret_cast<const char*>(c.uniq), "S1");
    const HidDeviceInfo info = *k.backend->device().info();
    const Bytes d = featureReportDescriptor(info);
    ASSERT_EQ(c.rd_size, d.size());
    EXPECT_EQ(Bytes(c.rd_data, c.rd_data + c.rd_size), d);
    // Nothing changed: no second create.
    ASSERT_TRUE(k.bridge->sync().has_value());
    EXPECT_FALSE(k.next(0));
    EXPECT_EQ(k.bridge->waitMs(), -1);
}

// The 00 report-ID byte leads both ways; left out, every frame would be
// shifted by one byte with no error anywhere.
TEST(UhidBridge, PassesFeatureReportsWithTheReportIdByteFirst) {
    for (const char* model : {"ZT8A01", "ZT32A05"}) {
        FakeKernel k(model);
        const std::size_t dataBytes = k.backend->device().info()->feature_report_length - 1;
        ASSERT_TRUE(k.bridge->sync().has_value());
        ASSERT_EQ(k.next()->type, UHID_CREATE2);

        const Bytes getVersion = report({0x01, protocol::kMarker1, protocol::kMarker2}, dataBytes);
        const auto set = k.setReport(7, getVersion);
        ASSERT_TRUE(set);
        EXPECT_EQ(set->type, UHID_SET_REPORT_REPLY);
        EXPECT_EQ(set->u.set_report_reply.id, 7u);
        EXPECT_EQ(set->u.set_report_reply.err, 0);
        const auto frames = k.backend->device().writtenFrames();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0], Bytes(getVersion.begin() + 1, getVersion.end())) << model;

        const auto get = k.getReport(8);
        ASSERT_TRUE(get);
        ASSERT_EQ(get->type, UHID_GET_REPORT_REPLY);
        const uhid_get_report_reply_req& r = get->u.get_report_reply;
        EXPECT_EQ(r.id, 8u);
        EXPECT_EQ(r.err, 0);
        ASSERT_EQ(r.size, dataBytes + 1);
        EXPECT_EQ(r.data[0], 0x00);
        const auto log = k.backend->device().frameLog();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(Bytes(r.data + 1, r.data + r.size), log[1].data) << model;
        EXPECT_EQ(r.data[1], 0x01);  // the header echoed at byte 0 of the frame, not byte 1
    }
}

TEST(UhidBridge, BootCommandDestroysAndRecreatesUnderTheBootLoaderIdentity) {
    FakeKernel k("ZT8A01:mode=user,gone-ms=300");
    ASSERT_TRUE(k.bridge->sync().has_value());
    ASSERT_EQ(k.next()->type, UHID_CREATE2);
    const auto reply = k.setReport(1, bootRequest());
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->type, UHID_SET_REPORT_REPLY);  // answered before the device leaves
    EXPECT_EQ(reply->u.set_report_reply.err, 0);
    const auto gone = k.next();
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->type, UHID_DESTROY);
    EXPECT_FALSE(k.bridge->created());
    EXPECT_GT(k.bridge->waitMs(), 0);

    k.clock.advanceMicros(299'000);
    ASSERT_TRUE(k.bridge->sync().has_value());
    EXPECT_FALSE(k.next(0));
    k.clock.advanceMicros(1'000);
    ASSERT_TRUE(k.bridge->sync().has_value());
    const auto back = k.next();
    ASSERT_TRUE(back);
    ASSERT_EQ(back->type, UHID_CREATE2);
    EXPECT_EQ(back->u.create2.vendor, 0x5EA1u);
    EXPECT_EQ(back->u.create2.product, 0x7300u);
    EXPECT_EQ(k.bridge->counts().creates, 2);
    EXPECT_EQ(k.bridge->counts().destroys, 1);
}

// Destroyed at once, uhid would fail the boot command's own transfer while
// its answer is on the way: the device stays until the host closes the node.
TEST(UhidBridge, RestartingDeviceLeavesOnceTheHostHasClosedIt) {
    FakeKernel k("ZT8A01:mode=user");
    ASSERT_TRUE(k.bridge->sync().has_value());
    ASSERT_EQ(k.next()->type, UHID_CREATE2);
    k.post(event(UHID_OPEN));
    ASSERT_EQ(k.setReport(1, bootRequest())->u.set_report_reply.err, 0);
    EXPECT_FALSE(k.next(0));
    EXPECT_TRUE(k.bridge->created());
    EXPECT_GT(k.bridge->waitMs(), 0);  // the caller comes back to look
    k.post(event(UHID_CLOSE));
    const auto gone = k.next();
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->type, UHID_DESTROY);
}

TEST(UhidBridge, RestartingDeviceLeavesAfterTheGraceTimeWhenTheHostHoldsIt) {
    FakeKernel k("ZT8A01:mode=user,gone-ms=2000");
    ASSERT_TRUE(k.bridge->sync().has_value());
    ASSERT_EQ(k.next()->type, UHID_CREATE2);
    k.post(event(UHID_OPEN));
    ASSERT_EQ(k.setReport(1, bootRequest())->u.set_report_reply.err, 0);
    k.clock.advanceMicros((UhidBridge::kLeaveGraceMs - 1) * 1000);
    ASSERT_TRUE(k.bridge->sync().has_value());
    EXPECT_FALSE(k.next(0));
    k.clock.advanceMicros(1000);
    ASSERT_TRUE(k.bridge->sync().has_value());
    EXPECT_EQ(k.next()->type, UHID_DESTROY);
}

// A host that asks again through the node it kept open finds the device
// gone: no answer, the device is destroyed and the kernel fails the request.
TEST(UhidBridge, RequestToALeavingDeviceTakesItAway) {
    FakeKernel k("ZT8A01:mode=user,gone-ms=2000");
    ASSERT_TRUE(k.bridge->sync().has_value());
    ASSERT_EQ(k.next()->type, UHID_CREATE2);
    k.post(event(UHID_OPEN));
    ASSERT_EQ(k.setReport(1, bootRequest())->u.set_report_reply.err, 0);
    const auto r = k.getReport(2);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->type, UHID_DESTROY);
    EXPECT_FALSE(k.next(0));
    EXPECT_EQ(k.backend->device().counters().reads, 0);
}

// A restart that keeps the node is still a new appearance for the kernel.
TEST(UhidBridge, RestartInPlaceIsAlsoANewKernelDevice) {
    FakeKernel k("ZT8A01:mode=user,reenum=same");
    ASSERT_TRUE(k.bridge->sync().has_value());
    ASSERT_EQ(k.next()->type, UHID_CREATE2);
    ASSERT_EQ(k.setReport(1, bootRequest())->type, UHID_SET_REPORT_REPLY);
    EXPECT_EQ(k.next()->type, UHID_DESTROY);
    const auto back = k.next();
    ASSERT_TRUE(back);
    ASSERT_EQ(back->type, UHID_CREATE2);
    EXPECT_EQ(back->u.create2.product, 0x7300u);
}

TEST(UhidBridge, FailedTransfersAreAnsweredWithAnError) {
    {
        FakeKernel k("ZT8A01:fail-read=1");
        ASSERT_TRUE(k.bridge->sync().has_value());
        ASSERT_EQ(k.next()->type, UHID_CREATE2);
        const auto r = k.getReport(3);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->u.get_report_reply.id, 3u);
        EXPECT_NE(r->u.get_report_reply.err, 0);
        EXPECT_EQ(k.getReport(4)->u.get_report_reply.err, 0);  // only the first
    }
    {
        FakeKernel k("ZT8A01:fail-write=1");
        ASSERT_TRUE(k.bridge->sync().has_value());
        ASSERT_EQ(k.next()->type, UHID_CREATE2);
        EXPECT_NE(k.setReport(5, report({0x01}, 8))->u.set_report_reply.err, 0);
    }
    {
        // A report number the device does not have, and an output report.
        FakeKernel k("ZT8A01");
        ASSERT_TRUE(k.bridge->sync().has_value());
        ASSERT_EQ(k.next()->type, UHID_CREATE2);
        EXPECT_NE(k.getReport(6, 2)->u.get_report_reply.err, 0);
        EXPECT_NE(k.setReport(7, report({0x01}, 8), UHID_OUTPUT_REPORT)->u.set_report_reply.err, 0);
        EXPECT_EQ(k.backend->device().counters().transfers(), 0);
    }
}

TEST(UhidBridge, MutedDeviceLeavesTheGetReportUnanswered) {
    FakeKernel k("ZT8A01:mute-read=2");
    ASSERT_TRUE(k.bridge->sync().has_value());
    ASSERT_EQ(k.next()->type, UHID_CREATE2);
    EXPECT_EQ(k.getReport(1)->u.get_report_reply.err, 0);
    EXPECT_FALSE(k.getReport(2, 0, 100));
    EXPECT_FALSE(k.getReport(3, 0, 100));
    EXPECT_EQ(k.setReport(4, report({0x01}, 8))->u.set_report_reply.err, 0);  // writes still go through
    EXPECT_EQ(k.bridge->counts().unanswered, 2);
    EXPECT_TRUE(k.bridge->created());
}

TEST(UhidBridge, VanishedDeviceIsDestroyedForGood) {
    FakeKernel k("ZT8A01:vanish-at=2");
    ASSERT_TRUE(k.bridge->sync().has_value());
    ASSERT_EQ(k.next()->type, UHID_CREATE2);
    EXPECT_EQ(k.setReport(1, report({0x01}, 8))->u.set_report_reply.err, 0);
    const auto r = k.getReport(2);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->type, UHID_GET_REPORT_REPLY);
    EXPECT_NE(r->u.get_report_reply.err, 0);
    EXPECT_EQ(k.next()->type, UHID_DESTROY);
    k.clock.advanceMicros(10'000'000);
    ASSERT_TRUE(k.bridge->sync().has_value());
    EXPECT_FALSE(k.next(0));
}

TEST(UhidBridge, OtherEventsNeedNoAnswerAndAClosedFdIsAnError) {
    FakeKernel k("ZT8A01");
    ASSERT_TRUE(k.bridge->sync().has_value());
    ASSERT_EQ(k.next()->type, UHID_CREATE2);
    for (std::uint32_t type : {UHID_START, UHID_OPEN, UHID_CLOSE, UHID_OUTPUT, UHID_STOP}) k.post(event(type));
    EXPECT_FALSE(k.next(0));
    EXPECT_EQ(k.bridge->counts().otherEvents, 5);
    ::shutdown(k.kernel, SHUT_WR);
    EXPECT_FALSE(k.bridge->handleEvent().has_value());
}

// Ending the bridge takes the kernel device away.
TEST(UhidBridge, DestroysTheKernelDeviceWhenItEnds) {
    FakeKernel k("ZT8A01");
    ASSERT_TRUE(k.bridge->sync().has_value());
    ASSERT_EQ(k.next()->type, UHID_CREATE2);
    k.bridge.reset();
    const auto ev = k.next();
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->type, UHID_DESTROY);
}

}  // namespace
}  // namespace isp::uhid::test
