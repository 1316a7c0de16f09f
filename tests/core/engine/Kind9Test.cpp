// Kind 9: the security word written for each chosen level, where it is
// written, the CS3 refusal, row 13's level rule, row 21's level 2, the check
// data value and row 21's frame pacing.
#include <gtest/gtest.h>

#include "tests/support/EngineHarness.h"

namespace isp::test {
namespace {

// Runs the whole procedure through an EngineHarness against a simulated device and judges it from
// what is left behind: the marking bytes, the log of frames, the listener's messages and the
// engine's failure state. Device settings go in through the harness's callback, while the chosen
// level and the check data are set on the job or engine between construction and run(). Order is
// checked by comparing positions that transferIndex finds among the written frames, where 0 stands
// for no match.
struct MarkingCase {
    int row;
    int level;
    int word;  // -1: refused
};

// The same level does not give the same word on every row. Levels outside the named ones fall to
// 0x55AA on rows 9 (7) and 14 (-1), while rows 17 and 22 end level 3 as 0xC3C3. Row 21 refuses
// level 2 and is shifted by one above it: level 3 gives the 0xA5A5 other rows have at level 2, and
// level 4 gives 0x55AA.
const MarkingCase kMarkings[] = {
    {9, 0, 0xFFFF},  {9, 1, 0x5A5A},  {9, 2, 0xA5A5},  {9, 3, 0x55AA},  {9, 7, 0x55AA},
    {13, 0, 0x0000}, {13, 1, 0x5A5A}, {13, 2, 0xA5A5}, {13, 3, 0x55AA},
    {14, 0, 0x0000}, {14, 1, 0x5A5A}, {14, 2, 0xA5A5}, {14, 3, 0x55AA}, {14, -1, 0x55AA},
    {17, 0, 0xFFFF}, {17, 1, 0x5A5A}, {17, 2, 0xA5A5}, {17, 3, 0xC3C3}, {22, 3, 0xC3C3},
    {21, 0, 0x0000}, {21, 1, 0x5A5A}, {21, 2, -1},     {21, 3, 0xA5A5}, {21, 4, 0x55AA},
};

class SecurityWord : public ::testing::TestWithParam<MarkingCase> {};

TEST_P(SecurityWord, TheChosenLevelEndsAsTheRowsMarking) {
    const MarkingCase& c = GetParam();
    EngineHarness h(c.row);
    h.job.security_level = c.level;
    const int result = h.run();
    if (c.word < 0) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(h.engine.failure_state, FailureState::SecurityWord);
        EXPECT_EQ(h.listener.printed, std::vector<std::string>{"Code Option Program Failed!!"});
        // Refused before the code-option erase and the chip erase.
        const auto log = h.device->frameLog();
        // Looks for either erase command, so a result of 0 shows that neither was ever written and
        // the refused device keeps its contents.
        EXPECT_EQ(transferIndex(log, true, [](const auto& d) { return isCommand(d, 0x02) || isCommand(d, 0x04); }), 0);
        return;
    }
    ASSERT_EQ(result, 1);
    // The marking is held low byte first: 0x55AA must read back as 0xAA, then 0x55. It is the one
    // word in the table whose bytes differ, so those cases are what would expose a swap.
    EXPECT_EQ(h.device->marking()[0], c.word & 0xFF);
    EXPECT_EQ(h.device->marking()[1], c.word >> 8);
}

INSTANTIATE_TEST_SUITE_P(ByRowAndLevel, SecurityWord, ::testing::ValuesIn(kMarkings),
                         [](const ::testing::TestParamInfo<MarkingCase>& i) {
                             // A test name may not contain a minus sign, so level -1 on row 14
                             // becomes "row14_levelMinus1".
                             return "row" + std::to_string(i.param.row) + "_level" +
                                    (i.param.level < 0 ? "Minus" + std::to_string(-i.param.level)
                                                       : std::to_string(i.param.level));
                         });

// Where the marking is written: 0x03 frames relative to the erase and the data.
TEST(Kind9Marking, WrittenBeforeTheEraseInTheEntryOrAfterVerifyByRow) {
    struct Case {
        int row;
        const char* where;
    } cases[] = {{9, "after"}, {13, "after"}, {14, "entry"}, {17, "before"}, {21, "before"}};
    for (const Case& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row));
        EngineHarness h(c.row);
        // Level 1 has a word, 0x5A5A, on all five of these rows, so no run is refused and each one
        // has a marking to locate.
        h.job.security_level = 1;
        ASSERT_EQ(h.run(), 1);
        const auto log = h.device->frameLog();
        // Position of the first written frame carrying this command, or 0 if the run never sent
        // it.
        auto at = [&](std::uint8_t op) {
            return transferIndex(log, true, [&](const auto& d) { return isCommand(d, op); });
        };
        const int mark = at(0x03), erase = at(0x04), program = at(0x05), codeOptionErase = at(0x02);
        ASSERT_NE(mark, 0);
        // The last argument skips one match, so this asks for a second 0x03 frame.
        EXPECT_EQ(transferIndex(log, true, [](const auto& d) { return isCommand(d, 0x03); }, 1), 0) << "written once";
        const std::string where = c.where;
        if (where == "after") {
            EXPECT_GT(mark, program);
        }
        if (where == "before") {
            EXPECT_GT(mark, codeOptionErase);
            EXPECT_LT(mark, erase);
        }
        if (where == "entry") {
            EXPECT_LT(mark, program);
            EXPECT_EQ(erase, 0) << "rows 13 and 14 do not erase";
            EXPECT_EQ(codeOptionErase, 0);
        }
    }
}

TEST(Kind9Cs3, Row9RefusesADeviceAtCs3AndRow17ProgramsIt) {
    for (int row : {9, 10, 11, 13, 14, 17, 18, 20, 21, 22}) {
        SCOPED_TRACE("row " + std::to_string(row));
        // The last two bytes of the second word are the marking, so this device already carries
        // 0x55AA, the word row 9 writes for level 3.
        EngineHarness h(row, [](auto& c) { c.second_word = {0x00, 0x00, 0xAA, 0x55}; });
        const bool accepted = row >= 17;
        EXPECT_EQ(h.run(), accepted ? 1 : 0);
        if (!accepted) {
            EXPECT_EQ(h.listener.printed, std::vector<std::string>{"Security = CS3, Unsupport  ISP Download !!"});
            EXPECT_EQ(h.device->counters().data_frames, 0);
        }
    }
}

// Row 13 compares the device's marking with the chosen level before it programs. A marked device
// passes when the two agree and is then not marked again; an unmarked one (0x0000) accepts the
// choice and is marked after verify.
TEST(Kind9Row13, TheDevicesLevelMayOnlyBeKept) {
    struct Case {
        std::array<std::uint8_t, 2> marking;
        int chosen;
        int result;
        bool marks;  // security word written after verify
    } cases[] = {
        {{0x5A, 0x5A}, 1, 1, false},  // level 1 kept: no marking written
        {{0xA5, 0xA5}, 2, 1, false},  // level 2 kept
        {{0x5A, 0x5A}, 0, 0, false},  // level 1 -> 0 refused
        {{0x12, 0x34}, 1, 0, false},  // level 2 (any other marking) -> 1 refused
        {{0x00, 0x00}, 2, 1, true},   // unmarked device takes the chosen level
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("marking " + std::to_string(c.marking[0]) + " chosen " + std::to_string(c.chosen));
        EngineHarness h(13, [&](auto& cfg) { cfg.second_word = {0, 0, c.marking[0], c.marking[1]}; });
        h.job.security_level = c.chosen;
        EXPECT_EQ(h.run(), c.result);
        const auto log = h.device->frameLog();
        const bool marked = transferIndex(log, true, [](const auto& d) { return isCommand(d, 0x03); }) != 0;
        EXPECT_EQ(marked, c.marks);
        // The flag is set both when a differing level is refused and when an unmarked device takes
        // a new one. With marking 0x5A5A, choosing 1 leaves it clear and choosing 0 sets it.
        EXPECT_EQ(h.engine.level_changed, c.result == 0 || c.marks);
        if (c.result == 0) {
            EXPECT_EQ(h.engine.failure_state, FailureState::SecurityLevelChanged);
            EXPECT_EQ(h.listener.printed,
                      std::vector<std::string>{"Device security level has been changed, unsupport ISP Download !!"});
            EXPECT_EQ(h.device->mode(), sim::SimMode::UserFirmware) << "sent back to user mode";
            EXPECT_EQ(h.device->counters().data_frames, 0);
        }
    }
}

// This failure differs from the refusals above: nothing is printed, no error is notified and the
// failure state stays None. The log line and the done with 0 are the traces checked for, in all
// three modes.
TEST(Kind9CheckData, AWrongValueEndsTheRunWithALogLineOnly) {
    for (int mode : {0, 1, 2}) {
        EngineHarness h(9, [](auto& c) { c.check_data = 0x1234; }, mode);
        h.engine.check_data_enabled = true;
        h.engine.check_data_value = 0x4321;
        EXPECT_EQ(h.run(), 0);
        EXPECT_TRUE(h.listener.logged("Command Response :Check Data fail. Failed!!"));
        EXPECT_TRUE(h.listener.printed.empty());
        EXPECT_TRUE(h.sink.entries.empty());
        EXPECT_TRUE(h.listener.values(WM_ISP_ERROR).empty());
        EXPECT_EQ(h.engine.failure_state, FailureState::None);
        EXPECT_EQ(h.listener.values(WM_ISP_DONE), std::vector<int>{0});
    }
    // Counterpart with equal values: the check is enabled here too, so the failures above come
    // from the mismatch and not from switching the check on.
    EngineHarness good(9, [](auto& c) { c.check_data = 0xCAFEF00D; });
    good.engine.check_data_enabled = true;
    good.engine.check_data_value = 0xCAFEF00D;
    EXPECT_EQ(good.run(), 1);
}

TEST(Kind9Pacing, Row21WaitsEightMillisecondsAfterEveryEighthFrameOnly) {
    EngineHarness h(21);
    ASSERT_EQ(h.run(), 1);
    std::vector<std::int64_t> frameTimes;
    const int n = blockFor(21).frame_count;
    // Times at which data frames were written: consecutive frames share a time
    // unless an 8 ms wait lies between them.
    const auto log = h.device->frameLog();
    // Data frames start right after the 0x05 command. If that were the 6th written frame, the data
    // would be written frames 7 to 6 + n.
    const int first = transferIndex(log, true, [](const auto& d) { return isCommand(d, 0x05); }) + 1;
    int index = 0;
    for (const sim::SimFrame& f : log) {
        // Reads are left out of the count to keep index in step with transferIndex, which was
        // asked to number writes.
        if (!f.write) continue;
        ++index;
        if (index >= first && index < first + n) frameTimes.push_back(f.time_us);
    }
    // The loop below indexes up to n - 1, so a short list has to stop the test here.
    ASSERT_EQ(frameTimes.size(), static_cast<std::size_t>(n));
    for (int i = 1; i < n; ++i) {
        const std::int64_t gap = frameTimes[static_cast<std::size_t>(i)] - frameTimes[static_cast<std::size_t>(i - 1)];
        // Frame i is compared with the one before it. For i = 1 to 7 the gap is 0; at i = 8, (8 -
        // 1) % 8 is 7, so the wait after the first eight frames shows up as 8000 microseconds, and
        // again at i = 16. Exact equality works because the clock is virtual.
        ASSERT_EQ(gap, (i - 1) % 8 == 7 ? 8000 : 0) << "frame " << i;
    }
}

}  // namespace
}  // namespace isp::test
