// Every failure state a device can cause, caused by a fault of the simulated
// device (or of the job where the device's answer is what fails), in each
// report mode: the report reaches the right channel with its text, caption
// and number, the failure state is recorded (never on kind 6), the run ends
// with result 0 and exactly one WM_ISP_DONE, last.
#include <gtest/gtest.h>

#include <map>

#include "EngineHarness.h"

namespace isp::test {
namespace {

using Log = std::vector<sim::SimFrame>;

// Frame log of a good run of `row` on a default device: fault positions are
// looked up in it, so the cases do not count frames by hand.
const Log& goodLog(int row) {
    // Each row is run once per process and its log kept. Adding to a std::map does not move its
    // other elements, so a reference returned for one row stays valid when further rows are added.
    static std::map<int, Log> logs;
    auto it = logs.find(row);
    if (it == logs.end()) {
        EngineHarness h(row);
        // ASSERT_EQ cannot be used in a function that returns a value, so a failed reference run
        // is reported here and its log is still stored and returned.
        EXPECT_EQ(h.run(), 1) << "reference run of row " << row;
        // The map holds its own Log, because the harness and its device are destroyed at the end
        // of this block.
        it = logs.emplace(row, h.device->frameLog()).first;
    }
    return it->second;
}

// Position among the writes alone, which is what fail_write_at counts. skip passes over earlier
// matches: skip 1 finds the second write of the opcode.
int writeOf(int row, std::uint8_t opcode, int skip = 0, int sub = -1) {
    return transferIndex(goodLog(row), true, [&](const auto& d) { return isCommand(d, opcode, sub); }, skip);
}

// The get-feature that answers the (skip+1)-th write of `opcode`.
int readAfter(int row, std::uint8_t opcode, int skip = 0, int sub = -1) {
    // Reads are counted from 1 over the whole log, matching fail_read_at. For example, if two
    // reads come before the wanted write, the next read returns 3.
    const Log& log = goodLog(row);
    int matches = 0, reads = 0;
    bool armed = false;
    for (const sim::SimFrame& f : log) {
        if (f.write) {
            // The increment happens only for a matching command, so matches holds the number of
            // earlier matches at the comparison. Once armed, the search stays armed over further
            // writes, so a command without a read of its own is paired with the next read in the
            // log.
            if (isCommand(f.data, opcode, sub) && matches++ == skip) armed = true;
            continue;
        }
        ++reads;
        if (armed) return reads;
    }
    // Zero is no valid position, as counting starts at 1; it means that the command, or a read
    // after it, was not found.
    return 0;
}

// The k-th data frame (0-based) after the first enable-program (0x25 on kind 6).
int dataWrite(int row, int k) {
    // Relies on the data frames being the writes that directly follow enable-program. If that
    // command is write 6, frame 0 is write 7 and k = 10 gives write 17. Acknowledge reads between
    // the frames do not shift the result, because only writes are counted.
    return writeOf(row, initialChipRow(row).procedure_kind == 6 ? 0x25 : 0x05) + 1 + k;
}

// Position among all transfers (writes and reads) of the read that follows
// the k-th data frame: kind 6 reads an acknowledge after each frame.
int frameAckTransfer(int row, int k) {
    const Log& log = goodLog(row);
    const int frame = dataWrite(row, k);
    int writes = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
        // The log index i starts at 0 but transfers are counted from 1, so the frame itself is
        // transfer i + 1 and the read after it is i + 2. A frame at index 20 is transfer 21, and
        // its acknowledge is transfer 22.
        if (log[i].write && ++writes == frame) return static_cast<int>(i) + 2;
    }
    return 0;
}

// One row of the table: how to provoke the failure, and what each report mode must show for it.
// The text is checked in modes 0 and 1, the caption only in mode 0, the number only in mode 2, and
// the state in all three.
struct FailureCase {
    // Becomes the last part of the test's name, so it must be unique in the table and use only
    // letters, digits and underscores.
    const char* name;
    int row;
    std::function<void(sim::SimDeviceConfig&)> device;  // fault of the device
    // May be empty. It runs once the harness exists and before the run starts, so it can change
    // the job, the engine or the device, or install a hook that acts later.
    std::function<void(EngineHarness&)> prepare;        // job, engine or a mid-run fault
    // Zero is expected for the kind 6 rows and also for BootCommandKind0, whereas the same failure
    // on row 9 records 7.
    int state;           // recorded failure state; 0: none recorded
    int number;          // WM_ISP_ERROR number
    std::string_view text;
    // Compared exactly, and the rows differ in case: some expect "Error", others "error".
    std::string_view caption;
    std::string_view box = {};  // box text when it differs from the printed one
};

// Writes a zero byte into the flash in the middle of the first stage, so that the blank check
// finds it. Dirtying the flash before the run would not do, as the erase would clear it. The hook
// keeps a reference to the harness, which must therefore outlive the run.
void dirtyFlashDuringErase(EngineHarness& h) {
    h.listener.hook = [&h](const RecordingListener::Entry& e) {
        // Other stages may report progress 50 too; requiring exactly one stage message so far
        // limits the write to the first stage.
        if (e.kind == WM_ISP_PROGRESS && e.value == 50 && h.listener.count(WM_ISP_STAGE) == 1) {
            const std::uint8_t zero[1] = {0x00};
            h.device->loadFlash(0x40, zero);
        }
    };
}

// These texts are shared by several rows and do not identify a failure: the handshake text always
// goes with number 4 but with states such as 10, 14, 16 and 17. Only the recorded state tells
// those apart.
const char* const kHandshake = "Protocol Handshake Error!!";
const char* const kCoProgram = "Code Option Program Failed!!";
const char* const kBootMode = "Return Boot Mode Failed!!";

// Positions are looked up inside the lambdas, so the reference runs take place while a test
// executes and not while this table is being built. Such a lookup may create a second harness
// beside the one under test. The skip argument separates repeated commands: readAfter(0, 0x06)
// hits the blank check, and readAfter(0, 0x06, 1) hits the checksum of the verify step.
const FailureCase kCases[] = {
    {"BootCommandKind0", 0, [](auto& c) { c.faults.fail_write_at = 1; }, {}, 0, 3, kBootMode, "Error"},
    {"BootCommandKind9", 9, [](auto& c) { c.faults.fail_write_at = 1; }, {}, 7, 3, kBootMode, "Error"},
    {"VersionReadKind0", 0, [](auto& c) { c.faults.fail_read_at = 1; }, {}, 10, 4, kHandshake, "Error"},
    {"VersionReadKind9", 9, [](auto& c) { c.faults.fail_read_at = 1; }, {}, 10, 4, kHandshake, "Error"},
    {"VersionOtherFamily", 3, [](auto& c) { c.version[1] = 0x05; }, {}, 11, 5,
     "Firmware Version is not for this chip!!", "Error"},
    {"VersionOtherVariantKind9", 17, [](auto& c) { c.version[3] = 1; }, {}, 11, 5,
     "Firmware Version is not for this chip!!", "Error"},
    {"StampMismatch", 2, {}, [](EngineHarness& h) { h.device->setVersion({0x00, 0x03, 0x07, 0x00}); }, 12, 15,
     "Firmware Version in ZT8 file does not match that of USB Device!", "Error"},
    {"Variant2Kind0", 0, [](auto& c) { c.version[3] = 2; }, {}, 13, 8,
     "Firmware Version does not match this chip !!", "error"},
    {"Variant2Kind1", 1, [](auto& c) { c.version[3] = 2; }, {}, 13, 8,
     "Firmware Version does not match this chip !!", "error"},
    {"VariantPastLastBlock", 19, [](auto& c) { c.version[3] = 4; }, {}, 13, 8,
     "Firmware Version does not match this chip !!", "error"},
    {"WrongPassword", 0, {}, [](EngineHarness& h) { h.job.password = {0x12, 0x34, 0x56, 0x78}; }, 14, 4, kHandshake,
     "Error"},
    {"Encryption", 0, [](auto& c) { c.faults.bad_status_opcode = 0x03; }, {}, 16, 4, kHandshake, "Error"},
    {"EraseCommand", 0, [](auto& c) { c.faults.fail_write_at = writeOf(0, 0x04); }, {}, 17, 4, kHandshake, "Error"},
    {"EraseResult", 0, [](auto& c) { c.faults.bad_status_opcode = 0x04; }, {}, 18, 16, "Chip Erase Failed!!", "Error"},
    {"BlankCheckCommand", 0, [](auto& c) { c.faults.fail_read_at = readAfter(0, 0x06); }, {}, 19, 11,
     "Blank Check Failed!!", "Error"},
    {"NotBlankAfterErase", 0, {}, dirtyFlashDuringErase, 19, 11, "Blank Check Failed!!", "Error"},
    {"EnableProgram", 0, [](auto& c) { c.faults.bad_status_opcode = 0x05; }, {}, 20, 12, "Program Failed!!", "Error"},
    {"DataFrame", 0, [](auto& c) { c.faults.fail_write_at = dataWrite(0, 10); }, {}, 21, 12, "Program Failed!!",
     "Error"},
    {"SetCodeOption", 0, [](auto& c) { c.faults.bad_status_opcode = 0x08; }, {}, 22, 12, "Program Failed!!", "Error"},
    {"VerifyChecksumCommand", 0, [](auto& c) { c.faults.fail_read_at = readAfter(0, 0x06, 1); }, {}, 25, 13,
     "Data Verify Failed!!", "Error"},
    {"VerifyMismatch", 0, [](auto& c) { c.faults.flips = {{0x100, 0x01}}; }, {}, 26, 13, "Data Verify Failed!!",
     "Error"},
    {"CheckDataCommand", 9, [](auto& c) { c.faults.fail_read_at = 1; },
     [](EngineHarness& h) { h.engine.check_data_enabled = true; }, 25, 22, "Get Check Data Fail!!", "error"},
    {"CodeOptionEraseKind9", 9, [](auto& c) { c.faults.fail_write_at = writeOf(9, 0x02); }, {}, 29, 9,
     "Codeoption Erase Protocol Handshake Error!!", "error", " Codeoption Erase Protocol Handshake Error!!"},
    {"ChipEraseKind9", 9, [](auto& c) { c.faults.fail_write_at = writeOf(9, 0x04); }, {}, 30, 10,
     "Chip Erase Protocol Handshake Error!!", "error", " Chip Erase Protocol Handshake Error!!"},
    {"NotBlankKind9", 9, {}, dirtyFlashDuringErase, 31, 11, "Blank Check Failed!!", "Error"},
    {"BlankReadKind9", 9, [](auto& c) { c.faults.fail_read_at = readAfter(9, 0x04); }, {}, 31, 11,
     "Blank Check Failed!!", "Error"},
    {"MarkingBeforeEraseKind9", 17, [](auto& c) { c.faults.fail_write_at = writeOf(17, 0x03); }, {}, 22, 14,
     kCoProgram, "error"},
    {"EnableProgramKind9", 17, [](auto& c) { c.faults.bad_status_opcode = 0x05; }, {}, 20, 12, "Program Failed!!",
     "Error"},
    {"DataFrameKind9", 17, [](auto& c) { c.faults.fail_write_at = dataWrite(17, 5); }, {}, 21, 12,
     "Program Failed!!", "Error"},
    {"VerifyMismatchKind9", 9, [](auto& c) { c.faults.flips = {{0x2000, 0x80}}; }, {}, 26, 13,
     "Data Verify Failed!!", "Error"},
    {"MarkingAfterVerifyKind9", 9, [](auto& c) { c.faults.fail_write_at = writeOf(9, 0x03); }, {}, 32, 14,
     kCoProgram, "error"},
    {"Cs3Row9", 9, [](auto& c) { c.second_word = {0, 0, 0xAA, 0x55}; }, {}, 34, 6,
     "Security = CS3, Unsupport  ISP Download !!", "error"},
    {"MarkingInEntryRow14", 14, [](auto& c) { c.faults.fail_write_at = writeOf(14, 0x03); }, {}, 34, 14, kCoProgram,
     "error"},
    {"LevelChangedRow13", 13, [](auto& c) { c.second_word = {0, 0, 0x5A, 0x5A}; }, {}, 39, 7,
     "Device security level has been changed, unsupport ISP Download !!", "error"},
    {"Level2Row21", 21, {}, [](EngineHarness& h) { h.job.security_level = 2; }, 32, 14, kCoProgram, "error"},
    {"CodeOptionReadKind10", 12, [](auto& c) { c.faults.fail_read_at = readAfter(12, 0x09); }, {}, 35, 21,
     "Get Code Option Fail!!", "error"},
    {"CodeOptionAreaEraseKind10", 12, [](auto& c) { c.faults.fail_write_at = writeOf(12, 0x04, 1); }, {}, 36, 4,
     kHandshake, "Error"},
    {"CodeOptionAreaChecksumKind10", 12, [](auto& c) { c.faults.fail_read_at = readAfter(12, 0x06, 0, 1); }, {}, 37,
     19, "Code Option Blank Check Failed!!", "error"},
    {"CodeOptionProgramKind10", 12, [](auto& c) { c.faults.fail_read_at = readAfter(12, 0x05, 1); }, {}, 38, 14,
     kCoProgram, "error"},
    {"CodeOptionVerifyKind10", 12, [](auto& c) { c.faults.flips = {{0x7E10, 0x01}}; }, {}, 40, 20,
     "Code Option Data Verify Failed!!", "error"},
    {"CodeOptionReadKind11", 16, [](auto& c) { c.faults.fail_read_at = readAfter(16, 0x09); }, {}, 35, 21,
     "Get Code Option Fail!!", "error"},
    {"CodeOptionWriteKind11", 16, [](auto& c) { c.faults.fail_write_at = writeOf(16, 0x03); }, {}, 32, 14, kCoProgram,
     "error"},
    {"CodeOptionMismatchKind11", 16, [](auto& c) { c.faults.ignore_code_option_write = true; }, {}, 40, 20,
     "Code Option Data Verify Failed!!", "error"},
    {"PageCodeOptionReadK", 15, [](auto& c) { c.faults.fail_read_at = readAfter(15, 0x09); }, {}, 22, 12,
     "Program Failed!!", "Error"},
    {"PageProgramK", 15, [](auto& c) { c.faults.fail_read_at = readAfter(15, 0x05, 1); }, {}, 20, 14, kCoProgram,
     "error"},
    {"PageVerifyK", 19, [](auto& c) { c.faults.flips = {{0x1FFA, 0x01}}; }, {}, 26, 20,
     "Code Option Data Verify Failed!!", "error"},
    {"EnterIspKind6", 6, [](auto& c) { c.faults.bad_header_opcode = 0x20; }, {}, 0, 18,
     "Touch Panel Device is NOT found!!", "error"},
    {"WrongPasswordKind6", 6, {}, [](EngineHarness& h) { h.job.password = {0, 0, 0, 0}; }, 0, 4, kHandshake, "Error"},
    // The device stops answering after the fourth frame: three reads without the acknowledge.
    {"FrameAcknowledgeKind6", 6, [](auto& c) { c.faults.vanish_at = frameAckTransfer(6, 3); }, {}, 0, 12,
     "Program Failed!!", "Error"},
    {"VerifyMismatchKind6", 6, [](auto& c) { c.faults.flips = {{0x300, 0x04}}; }, {}, 0, 13, "Data Verify Failed!!",
     "Error"},
};

// Holds no state of its own; everything a case needs is built inside the test body.
class FailureState : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureState, ReportsOnceInEveryModeRecordsTheStateAndEndsWithOneFailedDone) {
    const FailureCase& c = GetParam();
    // Each mode gets a new harness, so that messages, recorded state and transfer counts from one
    // run cannot reach the next. A failing ASSERT leaves the whole test body, so the modes after
    // it are not tried.
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE("report mode " + std::to_string(mode));
        EngineHarness h(c.row, c.device, mode);
        // Calling an empty std::function throws, and most rows leave this one empty.
        if (c.prepare) c.prepare(h);
        EXPECT_EQ(h.run(), 0);

        // Must stop the test here, because back() on an empty vector is undefined.
        ASSERT_FALSE(h.listener.entries.empty());
        EXPECT_EQ(h.listener.entries.back().kind, WM_ISP_DONE);
        // Comparing the whole list proves two things at once: there was exactly one done message,
        // and its value was 0. Together with the check above, nothing follows it.
        EXPECT_EQ(h.listener.values(WM_ISP_DONE), std::vector<int>{0});
        EXPECT_EQ(h.engine.failure_state, c.state);

        const std::vector<int> errors = h.listener.values(WM_ISP_ERROR);
        // Each mode checks its own channel and also that the other two stayed silent: mode 0 shows
        // a box, mode 1 prints the text and mode 2 sends only the number.
        switch (mode) {
            case 0:
                // ASSERT rather than EXPECT, since the lines below read entry 0.
                ASSERT_EQ(h.sink.entries.size(), 1u);
                // Two kind 9 erase rows set box, because their box text starts with a space that
                // the printed text lacks; the others fall back to the common text.
                EXPECT_EQ(h.sink.entries[0].text, c.box.empty() ? c.text : c.box);
                EXPECT_EQ(h.sink.entries[0].caption, c.caption);
                EXPECT_FALSE(h.sink.entries[0].question);
                EXPECT_TRUE(h.listener.printed.empty());
                EXPECT_TRUE(errors.empty());
                break;
            case 1:
                // Always compared with text, never with box, so the leading space must not appear
                // here. Comparing the whole vector also rules out a second printed line.
                EXPECT_EQ(h.listener.printed, std::vector<std::string>{std::string(c.text)});
                EXPECT_TRUE(h.sink.entries.empty());
                EXPECT_TRUE(errors.empty());
                break;
            case 2:
                EXPECT_EQ(errors, std::vector<int>{c.number});
                EXPECT_TRUE(h.sink.entries.empty());
                EXPECT_TRUE(h.listener.printed.empty());
                break;
        }
    }
}

// The generator names each test after its row, such as DeviceFaults/FailureState with the ending
// BootCommandKind0, so a single case can be picked with a filter and keeps its name when rows are
// inserted.
INSTANTIATE_TEST_SUITE_P(DeviceFaults, FailureState, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FailureCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace isp::test
