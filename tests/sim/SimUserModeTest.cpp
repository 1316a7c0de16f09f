// The user-mode firmware side: identity, the get-version request, the boot
// command, and the restart into the boot loader as the transport sees it
// (new node after a gone time, same node, slow access), all in virtual time.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/protocol/Protocol.h"
#include "core/link/TransferWatch.h"
#include "tests/support/SimRig.h"

namespace isp::sim::test {
namespace {

std::pair<std::uint16_t, std::uint16_t> bootIdentity(SimRig& rig) { return {rig.row().vid, rig.row().pid}; }

int findUser(SimRig& rig) {
    const SimDeviceConfig c = rig.device().config();
    return rig.transport.find_devices(c.user_vid, c.user_pid);
}

TEST(SimUserMode, StartsUnderItsOwnIdentityWithProductAndRelease) {
    SimRig rig("ZT8A01:mode=user,user-vid=0x1A2B,user-pid=0x3C4D,user-release=0x0207,product=Pad Pro");
    EXPECT_EQ(rig.findBootLoader(), 0);
    ASSERT_EQ(rig.transport.find_devices(0x1A2B, 0x3C4D, true, "PAD PRO"), 1);
    EXPECT_EQ(rig.transport.last_version(), 0x0207);
    EXPECT_EQ(rig.transport.device(0)->product, "Pad Pro");
    EXPECT_EQ(rig.transport.find_devices(0x1A2B, 0x3C4D, true, "Pad"), 0);
}

// The get-version request: signature, 0x01, zeros; reply bytes 0..1 = version.
TEST(SimUserMode, AnswersTheUserModeGetVersionRequest) {
    for (const char* description : {"ZT8A01:mode=user,user-version=0x1234", "ZT32A05:mode=user,user-version=0x1234"}) {
        SimRig rig(description);
        ASSERT_EQ(findUser(rig), 1);
        std::uint8_t request[64] = {};
        std::copy(protocol::kUserModeSignature.begin(), protocol::kUserModeSignature.end(), request);
        request[7] = protocol::kUserGetVersion;
        ASSERT_TRUE(rig.transport.write(0, 0, request, sizeof request));
        std::uint8_t reply[8] = {};
        ASSERT_TRUE(rig.transport.read(0, 0, reply, sizeof reply));
        EXPECT_EQ(reply[0], 0x34) << description;
        EXPECT_EQ(reply[1], 0x12) << description;
        EXPECT_EQ(rig.device().mode(), SimMode::UserFirmware);
    }
}

// Boot loader commands mean nothing to the user firmware: no reply header.
TEST(SimUserMode, IgnoresBootLoaderCommands) {
    SimRig rig("ZT8A01:mode=user");
    ASSERT_EQ(findUser(rig), 1);
    std::uint8_t version[4];
    EXPECT_EQ(rig.cmd.getVersion(version), RETURN_HEADER_FAILED);
    EXPECT_EQ(rig.device().mode(), SimMode::UserFirmware);
}

// Which 8 bytes restart the device: the default per row, or a custom command.
struct BootCase {
    const char* description;
    const char* bootText;  // the job's boot command setting
    bool restarts;
};

class SimBootCommand : public ::testing::TestWithParam<BootCase> {};

TEST_P(SimBootCommand, RestartsOnlyOnItsOwnCommand) {
    const BootCase& c = GetParam();
    SimRig rig(c.description);
    ASSERT_EQ(findUser(rig), 1);
    const int row = rig.device().row();
    // Another row's default byte where this row would differ.
    const int asRow = std::string(c.bootText) == "other-row" ? (row == 6 ? 0 : 6) : row;
    const std::string text = std::string(c.bootText) == "other-row" ? "" : c.bootText;
    ASSERT_TRUE(rig.cmd.enter_boot(0, 0, asRow, text));
    EXPECT_EQ(rig.device().mode(), c.restarts ? SimMode::BootLoader : SimMode::UserFirmware);
    EXPECT_EQ(rig.device().counters().boot_commands, c.restarts ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimBootCommand,
    ::testing::Values(BootCase{"ZT8A01:mode=user", "", true},                        // signature + 0xCC
                      BootCase{"ZT8A24:mode=user", "", true},                        // row 6: signature + 0x81
                      BootCase{"ZT8A24:mode=user", "other-row", false},              // row 6 ignores 0xCC
                      BootCase{"ZT8A01:mode=user", "other-row", false},              // 0x81 means nothing elsewhere
                      BootCase{"ZT32A05:mode=user,boot-cmd=0102030405060708", "0102030405060708", true},
                      BootCase{"ZT32A05:mode=user,boot-cmd=0102030405060708", "", false}));

// After the boot command the node goes away and comes back under the
// boot-loader identity on a new path; the transport re-selects it.
TEST(SimReenumeration, NewPathAfterGoneTimeIsReselected) {
    SimRig rig("ZT32A05:mode=user,gone-ms=300");
    ASSERT_EQ(findUser(rig), 1);
    EXPECT_EQ(rig.transport.device(0)->path, "sim:1");
    rig.transport.set_reselect_identity(bootIdentity(rig));
    ASSERT_TRUE(rig.cmd.enter_boot(0, 0, rig.device().row(), ""));
    EXPECT_FALSE(rig.device().present());
    EXPECT_EQ(rig.backend->enumerate(HidInterfaceClass::Hid).size(), 0u);

    std::uint8_t w0[4], w1[4];
    ASSERT_EQ(rig.cmd.getVersion64(w0, w1), RETURN_OK);
    EXPECT_EQ(rig.transport.device(0)->path, "sim:2");
    EXPECT_EQ(rig.transport.device(0)->pid, rig.row().pid);
    EXPECT_GE(rig.clock.nowMicros(), 300000);
    EXPECT_EQ(w0[1], rig.row().version1);
}

TEST(SimReenumeration, WithoutReselectionTheNextCommandFailsAsNotFound) {
    SimRig rig("ZT8A01:mode=user");
    ASSERT_EQ(findUser(rig), 1);
    ASSERT_TRUE(rig.cmd.enter_boot(0, 0, 0, ""));
    const TransferWatch last(rig.transport);
    std::uint8_t version[4];
    EXPECT_EQ(rig.cmd.getVersion(version), RETURN_OUT_FAILED);
    EXPECT_EQ(last.lastFailure().value_or(Error{}).code, ErrorCode::NotFound);
}

TEST(SimReenumeration, SamePathSwitchesIdentityInPlace) {
    SimRig rig("ZT8A01:mode=user,reenum=same");
    ASSERT_EQ(findUser(rig), 1);
    ASSERT_TRUE(rig.cmd.enter_boot(0, 0, 0, ""));
    std::uint8_t version[4];
    ASSERT_EQ(rig.cmd.getVersion(version), RETURN_OK);
    EXPECT_EQ(rig.device().path(), "sim:1");
    ASSERT_TRUE(rig.device().info().has_value());
    EXPECT_EQ(rig.device().info()->pid, rig.row().pid);
}

// udev grants access a moment after the node appears: the transport waits
// for that within its bound, and names the node when the bound is too short.
TEST(SimReenumeration, AccessGrantedLateIsWaitedForWithinTheBound) {
    struct Case {
        int waitMs;
        bool ok;
    };
    for (const Case c : {Case{5000, true}, Case{600, false}}) {
        SimRig rig("ZT8A01:mode=user,gone-ms=300,access-delay-ms=700");
        ASSERT_EQ(findUser(rig), 1);
        rig.transport.set_reselect_identity(bootIdentity(rig), c.waitMs);
        ASSERT_TRUE(rig.cmd.enter_boot(0, 0, 0, ""));
        const TransferWatch last(rig.transport);
        std::uint8_t version[4];
        const int r = rig.cmd.getVersion(version);
        if (c.ok) {
            EXPECT_EQ(r, RETURN_OK);
            EXPECT_GE(rig.clock.nowMicros(), 1000000);
        } else {
            EXPECT_EQ(r, RETURN_OUT_FAILED);
            EXPECT_EQ(last.lastFailure().value_or(Error{}).code, ErrorCode::PermissionDenied);
            EXPECT_NE(last.lastFailure().value_or(Error{}).message.find("sim:2"), std::string::npos);
        }
    }
}

// Return user mode restarts into the firmware the same way.
TEST(SimReenumeration, ReturnUserModeComesBackUnderTheUserIdentity) {
    SimRig rig("ZT8A01:gone-ms=100");
    ASSERT_EQ(rig.findBootLoader(), 1);
    ASSERT_EQ(rig.cmd.returnUserMode(), RETURN_OK);
    EXPECT_EQ(rig.device().mode(), SimMode::UserFirmware);
    EXPECT_FALSE(rig.device().present());
    rig.clock.advanceMicros(100000);
    EXPECT_EQ(findUser(rig), 1);
    EXPECT_EQ(rig.transport.device(0)->path, "sim:2");
    EXPECT_EQ(rig.device().counters().restarts, 1);
}

// A kept handle dies with the node it was opened on.
TEST(SimReenumeration, KeptHandleIsReopenedOnTheNewNode) {
    SimRig rig("ZT8A01:mode=user");
    ASSERT_EQ(findUser(rig), 1);
    rig.transport.set_keep_open(true);
    rig.transport.set_reselect_identity(bootIdentity(rig));
    ASSERT_TRUE(rig.cmd.enter_boot(0, 0, 0, ""));
    std::uint8_t version[4];
    EXPECT_EQ(rig.cmd.getVersion(version), RETURN_OK);
    EXPECT_EQ(rig.device().counters().failed_writes, 1);  // the stale handle was refused
}

}  // namespace
}  // namespace isp::sim::test

namespace isp::sim::test {
namespace {

// The engine drives the device on a worker thread while the UI (or a test)
// looks at it: inspection must neither block the run nor see torn state.
TEST(SimThreads, InspectionWhileAWorkerProgramsTheDevice) {
    SimRig rig("ZT8A01");
    ASSERT_EQ(rig.findBootLoader(), 1);
    const ISP_ChipParam& p = chipParams()[0];
    const auto image = randomImage(static_cast<std::size_t>(p.checksum_length_bytes), 16, 11);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        rig.cmd.enableErase(0, static_cast<std::uint8_t>(p.erase_count));
        rig.cmd.enableProgram(8, p.frame_count);
        for (std::size_t i = 0; i < p.frame_count; ++i) rig.cmd.writeRaw8(&image[16 + 8 * i]);
        done = true;
    });
    int lastFrames = 0;
    while (!done) {
        const int frames = rig.device().counters().data_frames;
        EXPECT_GE(frames, lastFrames);
        lastFrames = frames;
        (void)rig.device().flash(0, 64);
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_EQ(rig.device().counters().data_frames, p.frame_count);
    EXPECT_TRUE(rig.device().flash(0, image.size()) == image);
}

}  // namespace
}  // namespace isp::sim::test
