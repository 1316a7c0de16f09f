// The device-info fields against the simulated device running its own
// firmware: the request on the wire, the 10 ms wait, the reply's revision.
#include "core/session/DeviceInfo.h"

#include <gtest/gtest.h>

#include "core/protocol/Protocol.h"
#include "tests/support/SimRig.h"

namespace isp::session {
namespace {

// Drives ReadDeviceInfo through a SimRig, whose transport must first select the user-mode device
// with find_devices. On success the test compares the returned texts, the time spent on the rig's
// clock and the one frame the device received. On failure it expects an I/O error, whichever half
// of the exchange breaks.
TEST(ReadDeviceInfo, RevisionFromTheReplyBytesLittleEndian) {
    struct Case {
        const char* description;
        const char* rev;
    };
    for (const Case& c : {Case{"ZT8A01:mode=user,user-version=0x1234", "0x1234"},
                          Case{"ZT32A05:mode=user,user-version=0x0007", "0x07"}}) {
        SCOPED_TRACE(c.description);
        sim::test::SimRig rig(c.description);
        const sim::SimDeviceConfig config = rig.device().config();
        ASSERT_EQ(rig.transport.find_devices(config.user_vid, config.user_pid), 1);
        // Drops whatever the search added to the clock, so the two counters below measure
        // ReadDeviceInfo alone.
        rig.clock.resetCounters();
        const Result<DeviceInfo> info = ReadDeviceInfo(rig.transport, "5EA1", "1000");
        ASSERT_TRUE(info) << info.error().message;
        EXPECT_EQ(info->vid, "0x5EA1");
        EXPECT_EQ(info->pid, "0x1000");
        EXPECT_EQ(info->rev, c.rev);
        // The whole wait, 10,000 microseconds, must be spun; a sleep of the same length would fail
        // the next check.
        EXPECT_EQ(rig.clock.spunMicros(), 10'000);
        EXPECT_EQ(rig.clock.sleptMicros(), 0);

        const auto written = rig.device().writtenFrames();
        ASSERT_EQ(written.size(), 1u);
        std::vector<std::uint8_t> request(written[0].begin(), written[0].begin() + 8);
        EXPECT_EQ(request, (std::vector<std::uint8_t>{'Z', 'T', 'I', 'S', 'P', 'C', 'M', 0x01}));
        EXPECT_TRUE(std::all_of(written[0].begin() + 8, written[0].end(), [](std::uint8_t b) { return b == 0; }));
    }
}

TEST(ReadDeviceInfo, AFailedTransferSaysWhy) {
    // The first device refuses the request and the second fails on the reply, so both transfer
    // directions must report the same kind of error.
    for (const char* description : {"ZT8A01:mode=user,fail-write=1", "ZT8A01:mode=user,fail-read=1"}) {
        sim::test::SimRig rig(description);
        ASSERT_EQ(rig.transport.find_devices(0x5EA1, 0x1000), 1);
        const Result<DeviceInfo> info = ReadDeviceInfo(rig.transport, "5EA1", "1000");
        ASSERT_FALSE(info) << description;
        EXPECT_EQ(info.error().code, ErrorCode::Io);
        EXPECT_NE(info.error().message.find("transfer failed"), std::string::npos) << info.error().message;
    }
}

}  // namespace
}  // namespace isp::session
