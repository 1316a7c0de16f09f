// Fault injection, as a table: each case is a description and what the real
// command layer must see when it talks to such a device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "core/protocol/Protocol.h"
#include "core/image/Checksum.h"
#include "core/link/TransferWatch.h"
#include "tests/support/SimRig.h"

namespace isp::sim::test {
namespace {

// Drives the real command layer against simulated devices that misbehave as their description
// says, and checks the return codes, the transport's own failure details and the device's records.
// Each kCases row joins a description to a check; the parameterised test builds a fresh SimRig
// from the one, selects the boot loader and passes the rig to the other. Positions such as
// fail-write=1 count from 1 over the device's transfers, so the order and number of commands
// within a check matter. The last test changes the faults of a device already in use.
const std::uint8_t kPassword[4] = {0x40, 0x71, 0x92, 0x53};

struct FaultCase {
    // This becomes part of the generated test name, so it must be unique in the table and consist
    // of letters, digits and underscores.
    const char* name;
    const char* description;
    std::function<void(SimRig&)> check;
};

// GoogleTest prints a parameter through this operator, so a failing case shows its description
// text instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const FaultCase& c) { return os << c.description; }

// Counts the command frames with this opcode that reached the device. The size is tested before
// indexing, and both marker bytes must match, so a data frame that merely begins with the same
// byte is not counted.
int countWritten(SimDevice& d, std::uint8_t opcode) {
    const auto frames = d.writtenFrames();
    return static_cast<int>(std::count_if(frames.begin(), frames.end(), [&](const auto& f) {
        return f.size() >= 3 && f[0] == opcode && f[1] == protocol::kMarker1 && f[2] == protocol::kMarker2;
    }));
}

// Erases, enables programming, then sends frame_count frames of 8 bytes, in that order. Frame i
// carries image bytes 16 + 8 * i to 23 + 8 * i, so the first 16 are not sent and the image must
// hold at least 16 + 8 * frame_count bytes. A failed ASSERT leaves only this helper; the calling
// check goes on.
void programRow0(SimRig& rig, const std::vector<std::uint8_t>& image) {
    const ISP_ChipParam& p = chipParams()[0];
    ASSERT_EQ(rig.cmd.enableErase(0, static_cast<std::uint8_t>(p.erase_count)), RETURN_OK);
    ASSERT_EQ(rig.cmd.enableProgram(8, p.frame_count), RETURN_OK);
    for (std::size_t i = 0; i < p.frame_count; ++i) ASSERT_TRUE(rig.cmd.writeRaw8(&image[16 + 8 * i]));
}

// Each check receives a rig whose boot loader has already been searched for, except that cases
// about matching repeat the search to test its count.
const FaultCase kCases[] = {
    // --- transfers -------------------------------------------------------------
    {"FailWrite", "ZT8A01:fail-write=1",
     [](SimRig& r) {
         std::uint8_t v[4];
         // getVersion() writes one request and reads one reply, so the first call makes write 1
         // and the second write 2.
         EXPECT_EQ(r.cmd.getVersion(v), RETURN_OUT_FAILED);
         EXPECT_EQ(r.cmd.getVersion(v), RETURN_OK);  // only the Nth one
     }},
    {"FailSecondFrameWrite", "ZT8A01:fail-write=2",
     [](SimRig& r) {
         const std::uint8_t co[8] = {};
         // The command frame is write 1 and goes through; the data that follows it is write 2, and
         // its failure alone fails the whole command.
         EXPECT_EQ(r.cmd.setCodeOption(co), RETURN_OUT_FAILED);
     }},
    {"FailRead", "ZT8A01:fail-read=1",
     [](SimRig& r) {
         // The command layer only returns RETURN_IN_FAILED; the watch keeps the transport's
         // reason. It has to exist before the failing call. value_or() turns a missing failure
         // into an ordinary mismatch instead of a dereference of nothing.
         const TransferWatch last(r.transport);
         std::uint8_t v[4];
         EXPECT_EQ(r.cmd.getVersion(v), RETURN_IN_FAILED);
         EXPECT_EQ(last.lastFailure().value_or(Error{}).code, ErrorCode::Io);
     }},
    // From the 2nd read on nothing answers: every later read fails, writes
    // still go through, and the device says it has gone silent.
    {"MuteRead", "ZT8A01:mute-read=2",
     [](SimRig& r) {
         std::uint8_t v[4];
         EXPECT_EQ(r.cmd.getVersion(v), RETURN_OK);
         EXPECT_FALSE(r.device().muted());
         const TransferWatch last(r.transport);
         EXPECT_EQ(r.cmd.getVersion(v), RETURN_IN_FAILED);
         EXPECT_EQ(last.lastFailure().value_or(Error{}).code, ErrorCode::Io);
         EXPECT_TRUE(r.device().muted());
         EXPECT_EQ(r.cmd.getVersion(v), RETURN_IN_FAILED);
         // The request still gets out in each failing call, which is why the result is
         // RETURN_IN_FAILED and not RETURN_OUT_FAILED.
         EXPECT_EQ(r.device().counters().failed_writes, 0);
     }},
    {"VanishMidRun", "ZT8A01:vanish-at=2",
     [](SimRig& r) {
         const TransferWatch last(r.transport);
         std::uint8_t v[4];
         // vanish-at counts writes and reads together: the request is transfer 1 and its reply
         // transfer 2, so the device disappears during the read. The next call already fails at
         // its write.
         EXPECT_EQ(r.cmd.getVersion(v), RETURN_IN_FAILED);
         EXPECT_EQ(last.lastFailure().value_or(Error{}).code, ErrorCode::NotFound);  // as a removed hidraw node
         EXPECT_FALSE(r.device().present());
         EXPECT_EQ(r.cmd.getVersion(v), RETURN_OUT_FAILED);
         EXPECT_EQ(r.findBootLoader(), 0);
     }},
    // Gone in mid-transfer: the transport looks for the boot loader for its
    // whole bound before it gives up, as it would on hardware.
    {"VanishMidRunWithReselection", "ZT8A01:vanish-at=2",
     [](SimRig& r) {
         // Must be set before the failing transfer. The bound is 1000 ms, and the clock check
         // below expects at least that much, 1000000 microseconds, to have passed.
         r.transport.set_reselect_identity(std::pair{r.row().vid, r.row().pid}, 1000);
         const TransferWatch last(r.transport);
         std::uint8_t v[4];
         EXPECT_EQ(r.cmd.getVersion(v), RETURN_IN_FAILED);
         EXPECT_EQ(last.lastFailure().value_or(Error{}).code, ErrorCode::NotFound);
         EXPECT_NE(last.lastFailure().value_or(Error{}).message.find("did not come back"), std::string::npos);
         EXPECT_GE(r.clock.nowMicros(), 1000000);
     }},
    {"DenyOpen", "ZT8A01:deny-open",
     [](SimRig& r) {
         const TransferWatch last(r.transport);
         std::uint8_t v[4];
         // The device can still be found; the refusal shows when a command needs it open, and so
         // surfaces as a failed write.
         EXPECT_EQ(r.cmd.getVersion(v), RETURN_OUT_FAILED);
         EXPECT_EQ(last.lastFailure().value_or(Error{}).code, ErrorCode::PermissionDenied);
         EXPECT_NE(last.lastFailure().value_or(Error{}).message.find("sim:1"), std::string::npos);
     }},
    // --- replies ---------------------------------------------------------------
    {"BadHeaderForOpcode", "ZT8A01:bad-header=0x01",
     [](SimRig& r) {
         std::uint8_t v[4];
         EXPECT_EQ(r.cmd.getVersion(v), RETURN_HEADER_FAILED);
         // Only replies to opcode 0x01 are spoilt, so the password command, which has another
         // opcode, still succeeds.
         EXPECT_EQ(r.cmd.comparePassword(kPassword), RETURN_OK);
     }},
    {"BadHeaderAtNthRead", "ZT8A01:bad-header-read=2",
     [](SimRig& r) {
         std::uint8_t v[4];
         EXPECT_EQ(r.cmd.getVersion(v), RETURN_OK);
         // Reads are counted across commands, so the second call gets the bad header whatever its
         // opcode.
         EXPECT_EQ(r.cmd.getVersion(v), RETURN_HEADER_FAILED);
     }},
    {"WrongStatus", "ZT8A01:bad-status=0x02",
     [](SimRig& r) { EXPECT_EQ(r.cmd.comparePassword(kPassword), RETURN_ACK_FAILED); }},
    {"WrongStatusOnChecksum", "ZT8A01:bad-status=0x06",
     [](SimRig& r) {
         std::uint16_t sum = 0;
         EXPECT_EQ(r.cmd.getChecksum(sum), RETURN_ACK_FAILED);
     }},
    {"WrongStatusOnEraseResult", "ZT8A01:bad-status=0x04",
     [](SimRig& r) {
         // The erase command itself succeeds; the wrong status shows only when the result is
         // fetched.
         ASSERT_EQ(r.cmd.enableErase(0, 0x40), RETURN_OK);
         EXPECT_EQ(r.cmd.readEraseResult(), RETURN_ACK_FAILED);
     }},
    {"PasswordMismatch", "ZT8A01:password=12345678",
     [](SimRig& r) {
         EXPECT_EQ(r.cmd.comparePassword(kPassword), RETURN_ACK_FAILED);
         const std::uint8_t other[4] = {0x12, 0x34, 0x56, 0x78};
         // The configured password is accepted right after a wrong one, so a failed attempt does
         // not block the device.
         EXPECT_EQ(r.cmd.comparePassword(other), RETURN_OK);
     }},
    // --- 0x2x busy polling (row 6) ----------------------------------------------
    {"BusyForever", "ZT8A24:busy-forever",
     [](SimRig& r) {
         EXPECT_EQ(r.cmd.comparePassword2x(kPassword), RETURN_ACK_FAILED);
         // Polling stops after 50 busy replies, and the device's own read counter confirms that no
         // further read was made.
         EXPECT_EQ(r.cmd.poll_count, 50);
         EXPECT_EQ(r.device().counters().reads, 50);
     }},
    {"BusyForeverWithoutHeaderEcho", "ZT8A24:busy-forever,bad-header=0x22",
     [](SimRig& r) { EXPECT_EQ(r.cmd.comparePassword2x(kPassword), RETURN_HEADER_FAILED); }},
    {"EraseBusy50", "ZT8A24:erase-busy=50",
     [](SimRig& r) {
         ASSERT_EQ(r.cmd.enableErase2x(0, 0x74), RETURN_OK);
         // Fifty busy replies use up all 50 polls, so the good answer that would come next is not
         // read.
         EXPECT_EQ(r.cmd.readEraseResult2x(), RETURN_ACK_FAILED);
     }},
    {"EraseBusy49", "ZT8A24:erase-busy=49",
     [](SimRig& r) {
         ASSERT_EQ(r.cmd.enableErase2x(0, 0x74), RETURN_OK);
         EXPECT_EQ(r.cmd.readEraseResult2x(), RETURN_OK);
         // With 49 busy replies the 50th read brings the result, just inside the limit. poll_count
         // holds the busy replies, not the reads.
         EXPECT_EQ(r.cmd.poll_count, 49);
     }},
    {"CommandBusy", "ZT8A24:busy=3",
     [](SimRig& r) {
         std::uint8_t v[4];
         EXPECT_EQ(r.cmd.getVersion2x(v), RETURN_OK);
         EXPECT_EQ(r.cmd.poll_count, 3);
     }},
    {"EnterIspWrongOnceThenRight", "ZT8A24:bad-header=0x20,bad-header-times=1",
     [](SimRig& r) {
         EXPECT_EQ(r.cmd.enterIspMode(), RETURN_OK);
         // Two frames with opcode 0x20: the first attempt got a bad header and the second
         // succeeded.
         EXPECT_EQ(countWritten(r.device(), 0x20), 2);
     }},
    {"EnterIspWrongTwice", "ZT8A24:bad-header=0x20",
     [](SimRig& r) {
         EXPECT_EQ(r.cmd.enterIspMode(), RETURN_HEADER_FAILED);
         // Still two frames when the second attempt fails as well, so entering is retried once and
         // no more.
         EXPECT_EQ(countWritten(r.device(), 0x20), 2);
     }},
    // --- memory and identity ---------------------------------------------------------
    {"FlippedFlashByteFailsVerify", "ZT8A01:flip=0x123/0x10",
     [](SimRig& r) {
         const auto image = randomImage(0x4000, 16, 3);
         programRow0(r, image);
         std::uint16_t sum = 0;
         ASSERT_EQ(r.cmd.getChecksum(sum), RETURN_OK);
         EXPECT_NE(sum, ByteChecksum(image.data(), image.size()));
         // The flip is an exclusive-or with 0x10 at flash address 0x123, which matches the same
         // index in the image. That is byte 291, sent in frame 34, which covers bytes 288 to 295.
         EXPECT_EQ(r.device().flash(0x123, 1)[0], image[0x123] ^ 0x10);
     }},
    {"IgnoredCodeOptionWrite", "ZT8A01:ignore-co-write",
     [](SimRig& r) {
         const std::uint8_t co[8] = {1, 2, 3, 4, 5, 6, 7, 8};
         ASSERT_EQ(r.cmd.setCodeOption(co), RETURN_OK);
         std::uint8_t back[8];
         ASSERT_EQ(r.cmd.getCodeOption(back), RETURN_OK);
         // The write was reported as successful, yet the byte is still blank; only reading back
         // reveals the loss.
         EXPECT_EQ(back[0], 0xFF);
     }},
    {"ConfiguredCodeOption", "ZT8A01:co=0102030405060708,co6=0x3C",
     [](SimRig& r) {
         std::uint8_t co[8];
         ASSERT_EQ(r.cmd.getCodeOption(co), RETURN_OK);
         // co sets eight bytes, then co6 replaces index 6, counted from 0, so the 7 becomes 0x3C.
         EXPECT_EQ(std::vector<std::uint8_t>(co, co + 8), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 0x3C, 8}));
     }},
    {"CodeOptionBytes8To15", "ZT8A27:co14=0x00,co8=0x5A",
     [](SimRig& r) {
         std::uint8_t co[16];
         ASSERT_EQ(r.cmd.getCodeOption4(co), RETURN_OK);
         EXPECT_EQ(co[8], 0x5A);
         EXPECT_EQ(co[14], 0x00);
         // Index 15 was not configured and keeps the blank 0xFF.
         EXPECT_EQ(co[15], 0xFF);
     }},
    {"VariantSelectsTheBlock", "ZT8A01:variant=1",
     [](SimRig& r) {
         std::uint8_t v[4];
         ASSERT_EQ(r.cmd.getVersion(v), RETURN_OK);
         EXPECT_EQ(v[3], 1);
         std::uint16_t sum = 0;
         ASSERT_EQ(r.cmd.getChecksum(sum), RETURN_OK);
         EXPECT_EQ(sum, 0xB1B0);  // block 1's blank value
     }},
    {"WholeVersion", "ZT8A01:version=00020704",
     [](SimRig& r) {
         std::uint8_t v[4];
         ASSERT_EQ(r.cmd.getVersion(v), RETURN_OK);
         EXPECT_EQ(std::vector<std::uint8_t>(v, v + 4), (std::vector<std::uint8_t>{0x00, 0x02, 0x07, 0x04}));
     }},
    {"SecurityCs3", "ZT32A01:security=cs3",
     [](SimRig& r) {
         std::uint8_t w0[4], w1[4];
         ASSERT_EQ(r.cmd.getVersion64(w0, w1), RETURN_OK);
         // The security level is reported in bytes 2 and 3 of the second version word; cs3 reads
         // as AA 55.
         EXPECT_EQ(w1[2], 0xAA);
         EXPECT_EQ(w1[3], 0x55);
     }},
    {"CheckData", "ZT32A05:check-data=0x12345678",
     [](SimRig& r) {
         std::uint32_t value = 0;
         ASSERT_EQ(r.cmd.checkData64(value), RETURN_OK);
         EXPECT_EQ(value, 0x12345678u);
     }},
    // --- matching (the transport's passes and rules) ----------------------------------
    {"KeyboardClassFoundOnThirdPass", "ZT8A01:class=keyboard",
     [](SimRig& r) {
         // The device is listed under the keyboard class and not under the general one, so the
         // search has to go on to other classes to find it.
         EXPECT_TRUE(r.backend->enumerate(HidInterfaceClass::Hid).empty());
         EXPECT_EQ(r.backend->enumerate(HidInterfaceClass::Keyboard).size(), 1u);
         EXPECT_EQ(r.findBootLoader(), 1);
     }},
    {"ReportIdNotZeroDoesNotMatch", "ZT8A01:report-id=2", [](SimRig& r) { EXPECT_EQ(r.findBootLoader(), 0); }},
    {"WrongFeatureLengthDoesNotMatch", "ZT8A01:feature-length=65",
     [](SimRig& r) { EXPECT_EQ(r.findBootLoader(), 0); }},
    {"SecondDevice", "ZT8A01+ZT8A01:variant=1",
     [](SimRig& r) {
         ASSERT_EQ(r.findBootLoader(), 2);
         std::uint8_t v[4];
         ASSERT_EQ(r.cmd.getVersion(v), RETURN_OK);
         // Only the second device has variant 1, so a 0 here tells which one replied. The transfer
         // count below shows that searching did not touch the other either.
         EXPECT_EQ(v[3], 0);  // the first device answered
         EXPECT_EQ(r.device(1).counters().transfers(), 0);
         EXPECT_NE(r.device(0).path(), r.device(1).path());
     }},
};

class SimFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SimFault, CommandLayerSeesTheFault) {
    SimRig rig(GetParam().description);
    // Select under the boot-loader identity; the matching cases do it themselves.
    rig.findBootLoader();
    // The search above makes no counted transfer: with fail-write=1, the first write of the check
    // is still the one that fails.
    GetParam().check(rig);
}

INSTANTIATE_TEST_SUITE_P(Table, SimFault, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// Faults may be changed while the device is in use (a test arms one after setup).
TEST(SimFaultControl, FaultArmedLaterCountsFromTheStart) {
    SimRig rig("ZT8A01");
    ASSERT_EQ(rig.findBootLoader(), 1);
    std::uint8_t v[4];
    ASSERT_EQ(rig.cmd.getVersion(v), RETURN_OK);  // write 1, read 1
    SimFaults f;
    // Positions count from the device's first transfer, not from the moment of arming. Write 1 has
    // already happened, so the very next write is number 2 and fails.
    f.fail_write_at = 2;
    rig.device().setFaults(f);
    EXPECT_EQ(rig.cmd.getVersion(v), RETURN_OUT_FAILED);
    rig.device().unplug();
    EXPECT_EQ(rig.cmd.getVersion(v), RETURN_OUT_FAILED);
    rig.device().plug();
    // The device returns at a new node, sim:2, so the transport must search again before commands
    // reach it.
    EXPECT_EQ(rig.findBootLoader(), 1);
    EXPECT_EQ(rig.transport.device(0)->path, "sim:2");
    EXPECT_EQ(rig.cmd.getVersion(v), RETURN_OK);
}

}  // namespace
}  // namespace isp::sim::test
