// The command layer against a scripted device: every result code, the
// reply checks, the 0x2A poll, the 0x20 resend, the boot command and the
// persistent 64-byte out buffer. Waits run in virtual time and are asserted.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "core/base/Clock.h"
#include "core/link/HidTransport.h"
#include "core/protocol/ISP_Command.h"
#include "core/protocol/Protocol.h"
#include "tests/support/ScriptedBackend.h"

namespace isp {
namespace {

using test::Frame;
using test::ScriptedBackend;
using namespace protocol;

// Builds the 8-byte frame that requests and replies share: opcode, 0xAA, 0x55, sub-index, then
// four zero bytes for parameters or status. header(0x29, 1) gives 29 AA 55 01 00 00 00 00.
Frame header(std::uint8_t op, std::uint8_t sub = 0) { return {op, 0xAA, 0x55, sub, 0, 0, 0, 0}; }

// Takes the frame by value, so the caller's copy keeps its own bytes 4 to 7. A shorter frame is
// first padded with zeros to 8 bytes so the status fits; a longer one keeps its length and its
// tail.
Frame withStatus(Frame f, std::uint32_t status) {
    if (f.size() < 8) f.resize(8);
    putLe32(f.data() + 4, status);
    return f;
}

// Members are constructed in declaration order, and each later one is handed the earlier ones, so
// clock and backend must stay above transport, and transport above cmd. The one report length goes
// to both the backend and the transport.
struct CommandFixture : ::testing::Test {
    explicit CommandFixture(int reportLength = 8) : backend(reportLength), transport(backend, clock), cmd(transport, clock) {
        transport.set_report_length(reportLength);
        // EXPECT rather than ASSERT, because gtest's fatal assertions return from the function and
        // cannot be used in a constructor.
        EXPECT_EQ(transport.find_devices(0x5EA1, 0x7300), 1);
    }
    VirtualClock clock;
    ScriptedBackend backend;
    HidTransport transport;
    ISP_Command cmd;
};

// --- 0x0x commands: one table of commands, one table of device faults --------

struct ZeroXCommand {
    const char* name;
    std::uint8_t opcode;
    // Selects the expected column of FaultCase. The two columns differ only for WrongStatus:
    // commands that use bytes 4 to 7 as data have no status to reject and still return RETURN_OK.
    bool checksAck;
    // Gives commands with different parameters one call shape. Output buffers are locals of the
    // lambda and are dropped, since the table test looks only at the result code and the frames
    // written.
    std::function<int(ISP_Command&)> run;
};

const std::uint8_t kPassword[4] = {0x40, 0x71, 0x92, 0x53};
const std::uint8_t kCodeOption[8] = {1, 2, 3, 4, 5, 6, 7, 8};

std::vector<ZeroXCommand> zeroXCommands() {
    return {
        {"getVersion", kGetVersion, false, [](ISP_Command& c) { std::uint8_t v[4]; return c.getVersion(v); }},
        {"comparePassword", kComparePassword, true, [](ISP_Command& c) { return c.comparePassword(kPassword); }},
        {"setEncryption", kSetEncryption, true, [](ISP_Command& c) { return c.setEncryption(); }},
        {"enableProgram", kEnableProgram, true, [](ISP_Command& c) { return c.enableProgram(8, 0x7FE); }},
        {"setCodeOption", kSetCodeOption, true, [](ISP_Command& c) { return c.setCodeOption(kCodeOption); }},
        {"getCodeOption", kGetCodeOption, false, [](ISP_Command& c) { std::uint8_t co[8]; return c.getCodeOption(co); }},
        {"getCodeOption4", kGetCodeOption, false,
         [](ISP_Command& c) { std::uint8_t co[16]; return c.getCodeOption4(co); }},
    };
}

// The trace message prints the numeric value, so a failure reported as "fault 3" is
// SubIndexDiffers. Inserting a value in the middle shifts those numbers.
enum class Fault { None, WriteFails, ReadFails, SubIndexDiffers, OpcodeDiffers, WrongStatus };

struct FaultCase {
    Fault fault;
    int expectWithAck;
    int expectWithoutAck;
};

class ZeroXCommandTest : public CommandFixture {};

// Runs the full cross product, 7 commands by 6 faults, on one fixture. State left in the backend
// by one pass would leak into the next, so each pass resets it first.
TEST_F(ZeroXCommandTest, EveryCommandGivesTheResultOfEachFault) {
    const FaultCase faults[] = {
        {Fault::None, RETURN_OK, RETURN_OK},
        {Fault::WriteFails, RETURN_OUT_FAILED, RETURN_OUT_FAILED},
        {Fault::ReadFails, RETURN_IN_FAILED, RETURN_IN_FAILED},
        {Fault::SubIndexDiffers, RETURN_HEADER_FAILED, RETURN_HEADER_FAILED},
        {Fault::OpcodeDiffers, RETURN_HEADER_FAILED, RETURN_HEADER_FAILED},
        {Fault::WrongStatus, RETURN_ACK_FAILED, RETURN_OK},
    };
    for (const ZeroXCommand& c : zeroXCommands()) {
        for (const FaultCase& f : faults) {
            SCOPED_TRACE(std::string(c.name) + " fault " + std::to_string(static_cast<int>(f.fault)));
            backend.written.clear();
            // The fail positions count from zero, so the history and the read counter restart here
            // to make position 0 the first write or read of this pass. A position of -1 turns the
            // fault off.
            backend.reads = 0;
            backend.failWriteAt = f.fault == Fault::WriteFails ? 0 : -1;
            backend.failReadAt = f.fault == Fault::ReadFails ? 0 : -1;
            backend.responder = [&](const std::vector<Frame>& written) {
                // Echoing the latest request makes the header match by default, also for the later
                // frames of multi-frame commands, whose sub-index is not 0. The faults below then
                // spoil exactly one thing.
                Frame reply = written.back();
                reply.resize(8);
                putLe32(reply.data() + 4, f.fault == Fault::WrongStatus ? 0x12345678u : kAck);
                // Flipping a bit gives a mismatch whatever the request held: sub-index 0 becomes 1
                // and 1 becomes 0. The opcode flip works the same way, for example 0x05 becomes
                // 0x45.
                if (f.fault == Fault::SubIndexDiffers) reply[3] ^= 0x01;
                if (f.fault == Fault::OpcodeDiffers) reply[0] ^= 0x40;
                return reply;
            };
            EXPECT_EQ(c.run(cmd), c.checksAck ? f.expectWithAck : f.expectWithoutAck);
            // This also runs for WriteFails, so the backend has to record a frame even when it
            // reports that write as failed. ASSERT is needed because front() on an empty vector is
            // undefined.
            ASSERT_FALSE(backend.written.empty());
            if (f.fault != Fault::WriteFails) {
                EXPECT_EQ(backend.written.front()[0], c.opcode);
            }
        }
    }
}

// Checks whole frames, so both byte order and position count: 0x1234 must appear as 34 12 from
// byte 4, and the second 16-bit value from byte 6.
TEST_F(ZeroXCommandTest, RequestsCarryTheirParametersLittleEndian) {
    backend.responder = [](const std::vector<Frame>& w) { return withStatus(w.back(), kAck); };
    ASSERT_EQ(cmd.enableErase(0x1234, 0x3F), RETURN_OK);
    EXPECT_EQ(backend.written.back(), (Frame{0x04, 0xAA, 0x55, 0x00, 0x34, 0x12, 0x3F, 0x00}));
    ASSERT_EQ(cmd.enableProgram(8, 0x07FE), RETURN_OK);
    EXPECT_EQ(backend.written.back(), (Frame{0x05, 0xAA, 0x55, 0x00, 0x08, 0x00, 0xFE, 0x07}));
    ASSERT_EQ(cmd.comparePassword(kPassword), RETURN_OK);
    EXPECT_EQ(backend.written.back(), (Frame{0x02, 0xAA, 0x55, 0x00, 0x40, 0x71, 0x92, 0x53}));
    std::uint16_t cs = 0;
    backend.responder = [](const std::vector<Frame>& w) { return withStatus(w.back(), kAck); };
    // The result is deliberately not asserted; only the request matters here. It shares opcode
    // 0x06 with the plain checksum and differs by sub-index 1, with 0x0F00 sent as 00 0F.
    cmd.getAreaChecksum(0x0F00, cs);
    EXPECT_EQ(backend.written.back(), (Frame{0x06, 0xAA, 0x55, 0x01, 0x00, 0x0F, 0x00, 0x00}));
    // Two-frame code option: the second frame is the first with byte 3 = 1.
    backend.written.clear();
    ASSERT_EQ(cmd.setCodeOption(kCodeOption), RETURN_OK);
    ASSERT_EQ(backend.written.size(), 2u);
    EXPECT_EQ(backend.written[0], (Frame{0x08, 0xAA, 0x55, 0x00, 1, 2, 3, 4}));
    EXPECT_EQ(backend.written[1], (Frame{0x08, 0xAA, 0x55, 0x01, 5, 6, 7, 8}));
}

// A zero status fails the first frame's acknowledge check, and the single recorded write proves
// that the second half of the code option is not sent after that.
TEST_F(ZeroXCommandTest, FirstFailingFrameOfATwoFrameCommandEndsIt) {
    backend.responder = [](const std::vector<Frame>& w) { return withStatus(w.back(), 0); };
    EXPECT_EQ(cmd.setCodeOption(kCodeOption), RETURN_ACK_FAILED);
    EXPECT_EQ(backend.written.size(), 1u);
}

TEST_F(ZeroXCommandTest, CodeOptionWordsComeFromEachFrameReply) {
    backend.responder = [](const std::vector<Frame>& w) {
        Frame r = w.back();
        // Makes each byte depend on both its frame and its offset: sub-index 0 answers 14 15 16 17
        // and sub-index 3 answers 44 45 46 47. Swapped frames or shifted bytes would therefore
        // show up in co.
        for (int i = 4; i < 8; ++i) r[i] = static_cast<std::uint8_t>(0x10 * (r[3] + 1) + i);
        return r;
    };
    std::uint8_t co[16] = {};
    ASSERT_EQ(cmd.getCodeOption4(co), RETURN_OK);
    for (int sub = 0; sub < 4; ++sub) {
        for (int i = 0; i < 4; ++i) EXPECT_EQ(co[4 * sub + i], 0x10 * (sub + 1) + 4 + i);
    }
}

TEST_F(ZeroXCommandTest, ChecksumComparesOnlyTheFirstTwoStatusBytes) {
    // The checksum reply splits the status word: bytes 4 and 5 hold the low half of kAck and bytes
    // 6 and 7 the checksum, so 34 12 reads as 0x1234. The swapped row relies on the two low bytes
    // of kAck being different.
    const std::uint8_t okLo = kAck & 0xFF, okHi = (kAck >> 8) & 0xFF;
    struct Case {
        Frame reply;
        int result;
        std::uint16_t checksum;
    } cases[] = {
        {{0x06, 0xAA, 0x55, 0x00, okLo, okHi, 0x34, 0x12}, RETURN_OK, 0x1234},
        {{0x06, 0xAA, 0x55, 0x00, okLo, okHi, 0x00, 0x00}, RETURN_OK, 0x0000},
        {{0x06, 0xAA, 0x55, 0x00, okHi, okLo, 0x34, 0x12}, RETURN_ACK_FAILED, 0xFFFF},
        {{0x06, 0xAA, 0x55, 0x01, okLo, okHi, 0x34, 0x12}, RETURN_HEADER_FAILED, 0xFFFF},
    };
    for (const Case& c : cases) {
        backend.replies = {c.reply};
        // A marker no successful row expects. The failing rows require it to survive, so
        // getChecksum must leave the output alone on error, while the 0x0000 row shows that zero
        // is a valid checksum.
        std::uint16_t cs = 0xFFFF;
        EXPECT_EQ(cmd.getChecksum(cs), c.result);
        EXPECT_EQ(cs, c.checksum);
    }
}

TEST_F(ZeroXCommandTest, WaitsAreTheFixedDelays) {
    backend.responder = [](const std::vector<Frame>& w) { return withStatus(w.back(), kAck); };
    struct Case {
        const char* name;
        std::function<int()> run;
        // Sleeping and busy-waiting are counted apart, so moving time from one to the other fails
        // the test even if the sum stays the same. For setCodeOption the 50 ms cover both of its
        // frames together.
        std::int64_t sleptMs, spunMs;
    } cases[] = {
        {"getVersion", [&] { std::uint8_t v[4]; return cmd.getVersion(v); }, 5, 5},
        {"getChecksum", [&] { std::uint16_t c; return cmd.getChecksum(c); }, 150, 150},
        {"setCodeOption", [&] { return cmd.setCodeOption(kCodeOption); }, 50, 50},
        {"getCodeOption", [&] { std::uint8_t co[8]; return cmd.getCodeOption(co); }, 0, 0},
        {"enableErase", [&] { return cmd.enableErase(0, 1); }, 0, 0},
        {"returnUserMode", [&] { return cmd.returnUserMode(); }, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock.resetCounters();
        EXPECT_EQ(c.run(), RETURN_OK);
        EXPECT_EQ(clock.sleptMicros(), c.sleptMs * 1000);
        EXPECT_EQ(clock.spunMicros(), c.spunMs * 1000);
    }
}

// Each call consumes one queued reply, in order: a good one, one with sub-index 1 where 0 is
// expected, and one with a zero status. The header mismatch is reported although that reply
// carries kAck.
TEST_F(ZeroXCommandTest, EraseResultIsAReadWithoutRequest) {
    backend.replies = {withStatus(header(0x04), kAck), withStatus(header(0x04, 1), kAck), withStatus(header(0x04), 0)};
    EXPECT_EQ(cmd.readEraseResult(), RETURN_OK);
    EXPECT_EQ(cmd.readEraseResult(), RETURN_HEADER_FAILED);
    EXPECT_EQ(cmd.readEraseResult(), RETURN_ACK_FAILED);
    EXPECT_TRUE(backend.written.empty());
}

// --- 0x2x set and the 0x2A poll ------------------------------------------------

class PollTest : public CommandFixture {
protected:
    // Answers every read with `busy` busy replies first, then the real reply.
    void answerBusyThen(int busy, bool busyEchoesHeader, std::uint32_t finalStatus) {
        // The countdown lives inside the lambda, which is why it is mutable, and installing a new
        // responder resets it. Zero means no poll is running. With busy = 3 the poll request sets
        // it to 4, three reads take it down to 1 with busy replies, and the fourth read delivers
        // the final status.
        backend.responder = [=, count = 0](const std::vector<Frame>& w) mutable {
            Frame request;
            // The real answer carries the header of the command being polled, not of the 0x2A
            // frame, so this walks back to the newest request that is not a poll. Older frames in
            // the history do no harm.
            for (auto it = w.rbegin(); it != w.rend(); ++it) {
                if ((*it)[0] != kPoll2x) {
                    request = *it;
                    break;
                }
            }
            if (w.back()[0] == kPoll2x && count == 0) count = busy + 1;
            // A negative busy count never reaches the final reply, which gives a device that stays
            // busy forever.
            if (count > 1 || busy < 0) {
                --count;
                // Chooses whether busy replies look like the command's own answer or carry the
                // poll's opcode. The difference becomes visible when the poll gives up and the
                // last reply is checked.
                Frame r = busyEchoesHeader ? request : header(0x2A);
                return withStatus(r, kBusy);
            }
            // Back to the idle state, so that the next 0x2A request starts a new countdown.
            count = 0;
            return withStatus(request, finalStatus);
        };
    }
};

TEST_F(PollTest, BusyRepliesArePolledUntilTheAnswer) {
    // 0 is an immediate answer and 49 is the largest count that still succeeds, one below the
    // limit tested next. With 49 the fiftieth read brings the answer, and the sleep total is 5 +
    // 10 * 50 = 505 ms.
    for (int busy : {0, 1, 10, 49}) {
        SCOPED_TRACE(busy);
        answerBusyThen(busy, true, kAck);
        backend.reads = 0;
        clock.resetCounters();
        EXPECT_EQ(cmd.comparePassword2x(kPassword), RETURN_OK);
        EXPECT_EQ(cmd.poll_count, busy);
        EXPECT_EQ(backend.reads, busy + 1);
        // delay(5) before the poll, delay(10) before each read.
        EXPECT_EQ(clock.sleptMicros(), (5 + 10 * (busy + 1)) * 1000);
    }
}

TEST_F(PollTest, FiftyBusyRepliesEndThePollAfterExactlyFiftyReads) {
    // When the reads run out, the last busy reply is judged like any other: with the command's
    // header only its status is wrong, while with the 0x2A header the header check fails first.
    struct Case {
        bool echoesHeader;
        int result;
    } cases[] = {{true, RETURN_ACK_FAILED}, {false, RETURN_HEADER_FAILED}};
    for (const Case& c : cases) {
        answerBusyThen(-1, c.echoesHeader, kAck);  // busy forever
        backend.reads = 0;
        EXPECT_EQ(cmd.setEncryption2x(), c.result);
        EXPECT_EQ(backend.reads, kMaxBusyPolls);
        EXPECT_EQ(cmd.poll_count, kMaxBusyPolls);
    }
}

TEST_F(PollTest, PollFailuresBecomeTheCommandResult) {
    answerBusyThen(0, true, kAck);
    backend.failWriteAt = 1;  // the 0x2A request after the command
    EXPECT_EQ(cmd.setEncryption2x(), RETURN_OUT_FAILED);
    backend.failWriteAt = -1;
    // The read counter is also the position of the next read, so this fails the very next one
    // however many came before. The write fault must be cleared first, or the command would not
    // get as far as reading.
    backend.failReadAt = backend.reads;
    EXPECT_EQ(cmd.setEncryption2x(), RETURN_IN_FAILED);
}

TEST_F(PollTest, EnterIspModeResendsOnceOnAHeaderMismatch) {
    // One wrong header costs a second 0x20 write and then succeeds. Two wrong headers fail after
    // the same two writes.
    struct Case {
        int wrongHeaders;
        int result;
        int commandWrites;
    } cases[] = {{0, RETURN_OK, 1}, {1, RETURN_OK, 2}, {2, RETURN_HEADER_FAILED, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wrongHeaders);
        int wrong = c.wrongHeaders;
        backend.written.clear();
        backend.responder = [&](const std::vector<Frame>&) {
            Frame r = withStatus(header(0x20), kAck);
            // The counter drops on every read, so replies turn correct once the wrong ones are
            // used up. A third attempt would therefore return RETURN_OK, and the last row proves
            // that none is made.
            if (wrong-- > 0) r[0] = 0x21;
            return r;
        };
        EXPECT_EQ(cmd.enterIspMode(), c.result);
        int writes = 0;
        // Adds 1 for each 0x20 frame and 0 for the 0x2A polls written in between.
        for (const Frame& f : backend.written) writes += f[0] == kEnterIsp2x;
        EXPECT_EQ(writes, c.commandWrites);
    }
}

TEST_F(PollTest, EraseResultIsFetchedByThePoll) {
    answerBusyThen(3, true, kAck);
    backend.written.clear();
    // The erase request itself is write-only; the poll answers for it.
    EXPECT_EQ(cmd.enableErase2x(0, 0x74), RETURN_OK);
    EXPECT_EQ(cmd.readEraseResult2x(), RETURN_OK);
    EXPECT_EQ(cmd.poll_count, 3);
    // One erase frame and one 0x2A frame: the poll request is written once, and the four reads
    // (three busy, one final) all follow it.
    EXPECT_EQ(backend.written.size(), 2u);
}

// Each 0x2x command: the request bytes, the wait before its poll (plus the
// poll's own delay(10) per read), and how many frames it writes.
TEST_F(PollTest, RequestsAndWaitsOfEveryCommand) {
    // Every read answers the last request that was not a poll, acknowledged.
    backend.responder = [](const std::vector<Frame>& w) {
        // Only the four header bytes of the request are kept, so withStatus pads the rest and the
        // reply does not echo the parameters.
        for (auto it = w.rbegin(); it != w.rend(); ++it)
            if ((*it)[0] != kPoll2x) return withStatus(Frame(it->begin(), it->begin() + 4), kAck);
        return Frame{};
    };
    struct Case {
        const char* name;
        // The readEraseResult2x row issues an erase first, because the responder needs a request
        // other than a poll to answer and the history is cleared before each row.
        std::function<int()> run;
        std::vector<Frame> requests;  // every frame written, polls included
        std::int64_t sleptMs;         // the sleep halves; the busy-wait halves are the same
    } cases[] = {
        {"enterIspMode", [&] { return cmd.enterIspMode(); }, {header(0x20), header(0x2A)}, 5 + 10},
        {"getVersion2x", [&] { std::uint8_t v[4]; return cmd.getVersion2x(v); }, {header(0x21), header(0x2A)},
         5 + 10},
        {"setEncryption2x", [&] { return cmd.setEncryption2x(); }, {header(0x23), header(0x2A)}, 5 + 10},
        {"enableErase2x", [&] { return cmd.enableErase2x(0x0102, 0x74); },
         {{0x24, 0xAA, 0x55, 0x00, 0x02, 0x01, 0x74, 0x00}}, 0},
        {"readEraseResult2x", [&] { return cmd.enableErase2x(0, 0x74) == RETURN_OK ? cmd.readEraseResult2x() : -1; },
         {{0x24, 0xAA, 0x55, 0x00, 0x00, 0x00, 0x74, 0x00}, header(0x2A)}, 10},
        {"enableProgram2x", [&] { return cmd.enableProgram2x(0x03DE); },
         {{0x25, 0xAA, 0x55, 0x00, 0x04, 0x00, 0xDE, 0x03}, header(0x2A)}, 5 + 10},
        {"getChecksum2x", [&] { std::uint16_t c; return cmd.getChecksum2x(c); }, {header(0x26), header(0x2A)},
         80 + 10},
        {"returnUserMode2x", [&] { return cmd.returnUserMode2x(); }, {header(0x27)}, 0},
        {"setCodeOption2x", [&] { return cmd.setCodeOption2x(kCodeOption); },
         {{0x28, 0xAA, 0x55, 0x00, 1, 2, 3, 4}, header(0x2A), {0x28, 0xAA, 0x55, 0x01, 5, 6, 7, 8}, header(0x2A)},
         5 + 10 + 50 + 10},
        {"getCodeOption2x", [&] { std::uint8_t co[8]; return cmd.getCodeOption2x(co); },
         {header(0x29), header(0x2A), header(0x29, 1), header(0x2A)}, 2 * (5 + 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend.written.clear();
        clock.resetCounters();
        EXPECT_EQ(c.run(), RETURN_OK);
        // Compares the complete write history, so a missing, extra or reordered frame fails as
        // well as a wrong byte.
        EXPECT_EQ(backend.written, c.requests);
        EXPECT_EQ(clock.sleptMicros(), c.sleptMs * 1000);
        EXPECT_EQ(clock.spunMicros(), c.sleptMs * 1000);
    }
}

// --- 64-byte commands ----------------------------------------------------------

class Command64Test : public CommandFixture {
protected:
    Command64Test() : CommandFixture(64) {}
};

TEST_F(Command64Test, OutBufferKeepsBytesAPreviousCommandLeft) {
    // The order matters: the erase command puts 0x1234 into bytes 4 and 5 as 34 12, and the next
    // command sends the same buffer without touching those two bytes.
    ASSERT_EQ(cmd.enableErase64(0x1234, 0x0400), RETURN_OK);
    ASSERT_EQ(cmd.codeOptionErase64(), RETURN_OK);
    const Frame& sent = backend.written.back();
    ASSERT_EQ(sent.size(), 64u);
    EXPECT_EQ(sent[0], 0x02);
    EXPECT_EQ(sent[4], 0x34);  // left by the erase command
    EXPECT_EQ(sent[5], 0x12);
    for (int i = 6; i < 10; ++i) EXPECT_EQ(sent[i], 0) << i;  // cleared by this one
}

// Where each 64-byte command waits: before its write (the write-only ones)
// or between write and read, and how long in all.
TEST_F(Command64Test, WaitsComeBeforeOrAfterTheWriteAsEachCommandNeeds) {
    // Lets the backend stamp each write in the same virtual time the commands wait in; the
    // writeTimes checks below depend on it.
    backend.clock = &clock;
    backend.responder = [](const std::vector<Frame>& w) {
        return withStatus(Frame(w.back().begin(), w.back().begin() + 8), kAck);
    };
    const std::uint8_t params[32] = {};
    struct Case {
        const char* name;
        std::function<int()> run;
        // Together with totalMs this locates the wait: 40 and 40 means all of it came before the
        // write, 0 and 20 means it came after, and 0 and 0 means there was none.
        std::int64_t writeAtMs;  // time of the write from the command's start
        std::int64_t totalMs;
    } cases[] = {
        {"getVersion64", [&] { std::uint8_t a[4], b[4]; return cmd.getVersion64(a, b); }, 0, 20},
        {"codeOptionErase64", [&] { return cmd.codeOptionErase64(); }, 40, 40},
        {"setEncryption64", [&] { return cmd.setEncryption64(params); }, 40, 40},
        {"setEncryption64Long", [&] { return cmd.setEncryption64Long(params); }, 40, 40},
        {"enableErase64", [&] { return cmd.enableErase64(0, 0x40); }, 20, 20},
        {"enableProgram64", [&] { return cmd.enableProgram64(0x400); }, 0, 20},
        {"getCodeOption64", [&] { std::uint8_t co[32]; return cmd.getCodeOption64(co); }, 0, 0},
        {"checkData64", [&] { std::uint32_t v; return cmd.checkData64(v); }, 0, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend.writeTimes.clear();
        // The clock keeps running from row to row, so times are measured as differences from this
        // point.
        const std::int64_t start = clock.nowMicros();
        EXPECT_EQ(c.run(), RETURN_OK);
        ASSERT_EQ(backend.writeTimes.size(), 1u);
        EXPECT_EQ(backend.writeTimes[0] - start, c.writeAtMs * 1000);
        EXPECT_EQ(clock.nowMicros() - start, c.totalMs * 1000);
    }
}

TEST_F(Command64Test, RequestsSetTheirBytesAndKeepTheRest) {
    // Fill the out buffer with a marker so the bytes a command does not set show.
    cmd.outBuffer().fill(0xEE);
    const std::uint8_t word[4] = {0x11, 0x22, 0x33, 0x44};
    ASSERT_EQ(cmd.setEncryption64(word), RETURN_OK);
    // A running picture of the out buffer. Each step patches only the bytes its command sets, so
    // every comparison also proves that the earlier commands' bytes are still there; the steps
    // cannot be reordered on their own.
    Frame want(64, 0xEE);
    // Thirteen bytes change: the header, the four parameter bytes and five zeros in 8 to 12. From
    // byte 13 on the 0xEE marker must remain. The temporary Frame lives until the end of the
    // statement, so its iterator stays valid during the copy.
    std::copy_n(Frame{0x03, 0xAA, 0x55, 0x00, 0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0, 0}.begin(), 13, want.begin());
    EXPECT_EQ(backend.written.back(), want);

    ASSERT_EQ(cmd.enableErase64(0x0102, 0x0304), RETURN_OK);
    // The first value lands in bytes 4 and 5, bytes 6 and 7 are cleared, and 0x0304 goes to bytes
    // 8 and 9 as 04 03. Bytes 10 to 12 are still the zeros of the previous command.
    std::copy_n(Frame{0x04, 0xAA, 0x55, 0x00, 0x02, 0x01, 0x00, 0x00, 0x04, 0x03}.begin(), 10, want.begin());
    EXPECT_EQ(backend.written.back(), want);

    std::uint8_t params[32];
    for (int i = 0; i < 32; ++i) params[i] = static_cast<std::uint8_t>(0x80 + i);
    ASSERT_EQ(cmd.setEncryption64Long(params), RETURN_OK);
    want[0] = 0x03;
    // The long form fills bytes 4 to 35, overwriting the erase parameters; the marker now starts
    // at byte 36.
    std::copy_n(params, 32, want.begin() + 4);
    EXPECT_EQ(backend.written.back(), want);

    backend.responder = [](const std::vector<Frame>& w) {
        return withStatus(Frame(w.back().begin(), w.back().begin() + 8), kAck);
    };
    ASSERT_EQ(cmd.enableProgram64(0x1F80), RETURN_OK);
    want[0] = 0x05;
    // Bytes 4 to 7 are cleared and 0x1F80 goes to bytes 8 and 9 as 80 1F. Bytes 10 to 35 still
    // hold the long parameters, so byte 10 is 0x86.
    std::fill_n(want.begin() + 4, 4, 0);
    want[8] = 0x80;
    want[9] = 0x1F;
    EXPECT_EQ(backend.written.back(), want);
    std::uint8_t w0[4], w1[4];
    ASSERT_EQ(cmd.getVersion64(w0, w1), RETURN_OK);
    // Only the opcode changes for the version request, so it goes out with the program command's
    // 80 1F still in bytes 8 and 9.
    want[0] = 0x01;
    EXPECT_EQ(backend.written.back(), want);
}

TEST_F(Command64Test, VersionCodeOptionAndCheckDataReadTheirReplyBytes) {
    backend.responder = [](const std::vector<Frame>& w) {
        Frame r(64, 0);
        std::copy(w.back().begin(), w.back().begin() + 4, r.begin());
        // Every byte after the header equals its own offset, so an expected value names the place
        // it was read from: w0 starts at 8, w1 ends at 15, and the code option covers 4 to 35.
        for (int i = 4; i < 64; ++i) r[i] = static_cast<std::uint8_t>(i);
        return r;
    };
    std::uint8_t w0[4], w1[4];
    ASSERT_EQ(cmd.getVersion64(w0, w1), RETURN_OK);
    EXPECT_EQ(w0[0], 8);
    EXPECT_EQ(w1[3], 15);
    std::uint8_t co[32];
    ASSERT_EQ(cmd.getCodeOption64(co), RETURN_OK);
    EXPECT_EQ(co[0], 4);
    EXPECT_EQ(co[31], 35);
    // The code-option request is a fresh frame, not the out buffer.
    EXPECT_EQ(backend.written.back(), ([] {
                  Frame f(64, 0);
                  putHeader(f.data(), 0x09);
                  return f;
              })());
    std::uint32_t value = 0;
    ASSERT_EQ(cmd.checkData64(value), RETURN_OK);
    // Bytes 8 to 11 of the reply, 08 09 0A 0B, read as a little-endian word.
    EXPECT_EQ(value, 0x0B0A0908u);
}

TEST_F(Command64Test, EnableProgramChecksHeaderAndAcknowledge) {
    backend.responder = [](const std::vector<Frame>& w) { return withStatus(Frame(w.back().begin(), w.back().begin() + 8), kAck); };
    EXPECT_EQ(cmd.enableProgram64(0x400), RETURN_OK);
    EXPECT_EQ(backend.written.back()[8], 0x00);
    EXPECT_EQ(backend.written.back()[9], 0x04);
    // The header still matches here, so the busy status alone causes the failure.
    backend.responder = [](const std::vector<Frame>& w) { return withStatus(Frame(w.back().begin(), w.back().begin() + 8), kBusy); };
    EXPECT_EQ(cmd.enableProgram64(0x400), RETURN_ACK_FAILED);
}

// Runs an 8-byte command on the 64-byte fixture: the frame must grow to the full report, with
// zeros after the command's own bytes.
TEST_F(Command64Test, EightByteCommandsArePaddedToTheReport) {
    backend.responder = [](const std::vector<Frame>& w) { return withStatus(Frame(w.back().begin(), w.back().begin() + 8), kAck); };
    ASSERT_EQ(cmd.setEncryption(), RETURN_OK);
    ASSERT_EQ(backend.written.back().size(), 64u);
    for (int i = 8; i < 64; ++i) EXPECT_EQ(backend.written.back()[i], 0);
}

// --- user-mode boot command ------------------------------------------------------

TEST(BootCommandTest, SixteenHexDigitsReplaceTheDefault) {
    std::array<std::uint8_t, 8> def{};
    std::copy(kUserModeSignature.begin(), kUserModeSignature.end(), def.begin());
    // Set after the copy so that it decides the last byte whatever the signature put there. The
    // row 6 default differs from this one only in that byte.
    def[7] = kUserEnterBoot;
    auto row6 = def;
    row6[7] = kUserEnterBootRow6;
    struct Case {
        std::string text;
        // The row picks between the two defaults only; a valid text gives the same bytes for row 0
        // and row 6. Digits pair up in either case, "01" to 0x01 and "EF" to 0xEF, and one bad
        // character discards the whole text, not just its own byte.
        int row;
        std::array<std::uint8_t, 8> bytes;
    } cases[] = {
        {"", 0, def},
        {"", 6, row6},
        {"0123456789abcDE", 0, def},      // 15 characters
        {"0123456789abcDEF0", 0, def},    // 17 characters
        {"0123456789abcDEF", 0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
        {"0123456789abcDEF", 6, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
        {"0123456789abcDEG", 0, def},     // a non-hex digit rejects the setting
        {"01 3456789abcDEF", 0, def},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " row " + std::to_string(c.row));
        EXPECT_EQ(ISP_Command::bootCommandBytes(c.row, c.text), c.bytes);
    }
}

TEST_F(ZeroXCommandTest, EnterBootWritesEightBytesThenWaits) {
    EXPECT_TRUE(cmd.enter_boot(0x1234, 0x5678, 0, ""));
    ASSERT_EQ(backend.written.size(), 1u);
    EXPECT_EQ(backend.written[0][7], kUserEnterBoot);
    EXPECT_EQ(clock.sleptMicros(), 10000);
    EXPECT_EQ(clock.spunMicros(), 10000);
    // One frame is already recorded, so position 1 is the next write. Its failure must come back
    // as false.
    backend.failWriteAt = 1;
    EXPECT_FALSE(cmd.enter_boot(0x1234, 0x5678, 0, ""));
}

// The result code selects the prefix: Out for a failed write, In for a failed read, Response for a
// rejected status. The double space before "Failed!!" in two of the lines is part of the expected
// text, and RETURN_OK gives an empty string.
TEST(CommandTextTest, FailureLinesJoinPrefixNameAndSuffix) {
    EXPECT_EQ(commandFailureText(RETURN_IN_FAILED, CommandName::GetChecksum), "Command In :Get Check Sum (0x06) Failed!!");
    EXPECT_EQ(commandFailureText(RETURN_ACK_FAILED, CommandName::VersionNotForThisChip),
              "Command Response :FW Version is not for this chip.  Failed!!");
    EXPECT_EQ(commandFailureText(RETURN_OUT_FAILED, CommandName::EnterIspMode2x),
              "Command Out :Enter ISP Mode (0x20)  Failed!!");
    EXPECT_EQ(commandFailureText(RETURN_OK, CommandName::GetVersion), "");
}

}  // namespace
}  // namespace isp
