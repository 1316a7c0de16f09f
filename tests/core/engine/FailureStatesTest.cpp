// Every failure state a device can cause, caused by a fault of the simulated
// device (or of the job where the device's answer is what fails), in each
// report mode: the report reaches the right channel with its text, caption
// and number, the failure state is recorded (never on kind 6), the run ends
// with result 0 and exactly one WM_ISP_DONE, last.
#include <gtest/gtest.h>

#include <map>

#include "tests/support/EngineHarness.h"

namespace isp::test {
namespace {

using Log = std::vector<sim::SimFrame>;

// Frame log of a good run of `row` on a default device (reporting `variant`
// unless it is kRowVariant): fault positions are looked up in it, so the
// cases do not count frames by hand.
constexpr int kRowVariant = -1;

// Runs the engine once for each pair of row and variant and keeps the frame log for later calls.
// The returned reference stays valid while further logs are added, because a std::map does not
// move its elements on insertion. A lookup is only right for a faulty run if that run sends the
// same traffic up to the fault.
const Log& goodLog(int row, int variant = kRowVariant) {
    static std::map<std::pair<int, int>, Log> logs;
    auto it = logs.find({row, variant});
    if (it == logs.end()) {
        EngineHarness h(row, [&](auto& c) {
            if (variant != kRowVariant) c.version[3] = static_cast<std::uint8_t>(variant);
        });
        EXPECT_EQ(h.run(), 1) << "reference run of row " << row << " variant " << variant;
        // The map stores its own Log, which has to outlive the harness and its device, both gone
        // at the end of this block.
        it = logs.emplace(std::make_pair(row, variant), h.device->frameLog()).first;
    }
    return it->second;
}

// Gives the position, counted from 1 among the writes alone, of the (skip+1)-th write of the
// opcode. This is the count that fail_write_at uses, where 1 is the first write. For example,
// writeOf(12, 0x04, 1) finds the second erase command on row 12, which is the one for the
// code-option area. The variant has to match the one the case runs with, because another variant
// may send different traffic.
int writeOf(int row, std::uint8_t opcode, int skip = 0, int sub = -1, int variant = kRowVariant) {
    return transferIndex(goodLog(row, variant), true, [&](const auto& d) { return isCommand(d, opcode, sub); }, skip);
}

// The get-feature that answers the (skip+1)-th write of `opcode`.
int readAfter(int row, std::uint8_t opcode, int skip = 0, int sub = -1, int variant = kRowVariant) {
    // Counts all reads from the start of the run, not just those after the match, because
    // fail_read_at counts that way too. Passing sub picks out one use of an opcode that serves
    // several: 0x06 with sub 1 finds the checksum of the code-option area rather than that of the
    // firmware. The result is 0 if no read follows the wanted write.
    const Log& log = goodLog(row, variant);
    int matches = 0, reads = 0;
    bool armed = false;
    for (const sim::SimFrame& f : log) {
        if (f.write) {
            // The counter moves only when the command matches, and it is compared before it moves.
            // With skip = 2 the first two matches see 0 and 1, and the third sees 2 and arms the
            // search.
            if (isCommand(f.data, opcode, sub) && matches++ == skip) armed = true;
            continue;
        }
        ++reads;
        // The first read after the armed write is taken as its answer. In a log of write, read,
        // write, read with the second write matching, the result is 2.
        if (armed) return reads;
    }
    return 0;
}

// The k-th data frame (0-based) after the first enable-program (0x25 on kind 6).
int dataWrite(int row, int k) {
    // Data frames are the writes straight after enable-program. If that command is write 8, frame
    // 0 is write 9 and dataWrite(row, 10) is write 19. Reads in between, as on kind 6, do not
    // disturb this because only writes are counted.
    return writeOf(row, initialChipRow(row).procedure_kind == 6 ? 0x25 : 0x05) + 1 + k;
}

// Position among all transfers (writes and reads) of the read that follows
// the k-th data frame: kind 6 reads an acknowledge after each frame.
int frameAckTransfer(int row, int k) {
    // Turns a count of writes into a count of all transfers, which is what vanish_at works with.
    // The log is walked until the wanted write comes up.
    const Log& log = goodLog(row);
    const int frame = dataWrite(row, k);
    int writes = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
        // Index i counts from 0, so the frame itself is transfer i + 1 and the acknowledge after
        // it is i + 2. A frame at index 41 is transfer 42, and its acknowledge is 43.
        if (log[i].write && ++writes == frame) return static_cast<int>(i) + 2;
    }
    return 0;
}

// One fault and everything that must be seen of it. The test runs each entry three times, once per
// report mode, so text, caption and number describe the same failure as seen through different
// channels. The state does not depend on the mode.
struct FailureCase {
    const char* name;
    int row;
    // Changes the device's settings before the run starts. The lambdas call writeOf and its
    // relatives themselves, so a reference run takes place when a case needs it and not while the
    // table is being built.
    std::function<void(sim::SimDeviceConfig&)> device;  // fault of the device
    // Called on the finished harness just before run(), for what the device's settings cannot
    // express: a different password or security level, an engine switch, or a hook that acts in
    // the middle of the run.
    std::function<void(EngineHarness&)> prepare;        // job, engine or a mid-run fault
    int state;           // recorded failure state; 0: none recorded
    // Seen only in mode 2. Different states may share a number: a wrong password and a failed
    // erase command both give 4, with states 14 and 17.
    int number;          // WM_ISP_ERROR number
    std::string_view text;
    std::string_view caption;
    // The run's last log lines: the failed command's `check` line, and the
    // report text itself where the step logs it as well as reporting it.
    std::vector<std::string_view> log;
    // Set for the two erase failures of kind 9, whose box text starts with a space that the
    // printed text does not have. Left empty, the box is expected to show the same text as the
    // printed report.
    std::string_view box = {};  // box text when it differs from the printed one
};

// Makes the blank check fail although the erase itself went well. The byte is planted while the
// erase is in progress: put there earlier, the erase would wipe it, and put there after the check,
// nobody would notice.
void dirtyFlashDuringErase(EngineHarness& h) {
    h.listener.hook = [&h](const RecordingListener::Entry& e) {
        // Progress passes 50 again during programming. A single stage notification so far means
        // the run is still in the erase, so the flash is not touched a second time.
        if (e.kind == WM_ISP_PROGRESS && e.value == 50 && h.listener.count(WM_ISP_STAGE) == 1) {
            const std::uint8_t zero[1] = {0x00};
            // One zero byte at address 0x40 is enough to make the flash no longer blank.
            h.device->loadFlash(0x40, zero);
        }
    };
}

// Shared by many steps, so this text alone does not tell which command failed. In the cases that
// report it, the last log line and the recorded state do that.
const char* const kHandshake = "Protocol Handshake Error!!";
const char* const kCoProgram = "Code Option Program Failed!!";
const char* const kBootMode = "Return Boot Mode Failed!!";

// This text and the ones for programming and verifying appear in the table both as the report and
// as the last log line, for steps that find the problem themselves. When a command fails instead,
// the last log line names the command.
const char* const kBlankFailed = "Blank Check Failed!!";
const char* const kProgramFailed = "Program Failed!!";
const char* const kVerifyFailed = "Data Verify Failed!!";
const char* const kCoBlankFailed = "Code Option Blank Check Failed!!";
const char* const kCoVerifyFailed = "Code Option Data Verify Failed!!";
// Not a failure line. It appears in the expected logs as the step before the failing one, and so
// shows that the run had got past the security check.
const char* const kCoWillBeUpdated = "Security bit is disable. Code Option will be updated!!";
// The comparison is exact, so the double spaces in these lines have to stay as the engine writes
// them.
const char* const kNotForThisChipLine = "Command Response :FW Version is not for this chip.  Failed!!";
const char* const kUnsupportedLine = "Command Response :This FW Version. is not supported.  Failed!!";

// Kind 8 body K on row 8 runs with the device variant 1.
void variant1(sim::SimDeviceConfig& c) { c.version[3] = 1; }

// Entries without a state, shown as 0, are those of kind 6, the boot command on row 0, and others
// where the engine reports but records nothing. Where a fault could strike several commands alike,
// the position comes from a good run, so skip values follow the engine's order: readAfter(0, 0x09,
// 2) hits the third code option read on row 0. Adding a command to a procedure can therefore shift
// which step a case reaches, and the expected log lines would then differ.
const FailureCase kCases[] = {
    {"BootCommandKind0", 0, [](auto& c) { c.faults.fail_write_at = 1; }, {}, 0, 3, kBootMode, "Error",
     {"Failed to return Kernel Mode!!"}},
    {"BootCommandKind9", 9, [](auto& c) { c.faults.fail_write_at = 1; }, {}, 7, 3, kBootMode, "Error",
     {"Failed to return Kernel Mode!!"}},
    {"VersionReadKind0", 0, [](auto& c) { c.faults.fail_read_at = 1; }, {}, 10, 4, kHandshake, "Error",
     {"Command In :Get Firmware Version (0x01) Failed!!"}},
    {"VersionReadKind9", 9, [](auto& c) { c.faults.fail_read_at = 1; }, {}, 10, 4, kHandshake, "Error",
     {"Command In :Get Firmware Version (0x01) Failed!!"}},
    {"VersionOtherFamily", 3, [](auto& c) { c.version[1] = 0x05; }, {}, 11, 5,
     "Firmware Version is not for this chip!!", "Error", {kNotForThisChipLine}},
    {"VersionOtherVariantKind9", 17, [](auto& c) { c.version[3] = 1; }, {}, 11, 5,
     "Firmware Version is not for this chip!!", "Error", {kNotForThisChipLine}},
    {"StampMismatch", 2, {}, [](EngineHarness& h) { h.device->setVersion({0x00, 0x03, 0x07, 0x00}); }, 12, 15,
     "Firmware Version in ZT8 file does not match that of USB Device!", "Error",
     {"Command Response :FW Version in ZT8 does not match that of USB Device.  Failed!!"}},
    {"Variant2Kind0", 0, [](auto& c) { c.version[3] = 2; }, {}, 13, 8,
     "Firmware Version does not match this chip !!", "error", {kUnsupportedLine}},
    {"Variant2Kind1", 1, [](auto& c) { c.version[3] = 2; }, {}, 13, 8,
     "Firmware Version does not match this chip !!", "error", {kUnsupportedLine}},
    {"VariantPastLastBlock", 19, [](auto& c) { c.version[3] = 4; }, {}, 13, 8,
     "Firmware Version does not match this chip !!", "error", {kUnsupportedLine}},
    {"WrongPassword", 0, {}, [](EngineHarness& h) { h.job.password = {0x12, 0x34, 0x56, 0x78}; }, 14, 4, kHandshake,
     "Error", {"Command Response :Compare ISP Password (0x02) Failed!!"}},
    {"Encryption", 0, [](auto& c) { c.faults.bad_status_opcode = 0x03; }, {}, 16, 4, kHandshake, "Error",
     {"Command Response :Set Encryption Algorithm (0x03) Failed!!"}},
    {"EraseCommand", 0, [](auto& c) { c.faults.fail_write_at = writeOf(0, 0x04); }, {}, 17, 4, kHandshake, "Error",
     {"Command Out :Enable Erase (0x04) Failed!!"}},
    {"EraseResult", 0, [](auto& c) { c.faults.bad_status_opcode = 0x04; }, {}, 18, 16, "Chip Erase Failed!!", "Error",
     {"Command Response :Enable Erase (0x04) Failed!!"}},
    {"BlankCheckCommand", 0, [](auto& c) { c.faults.fail_read_at = readAfter(0, 0x06); }, {}, 19, 11, kBlankFailed,
     "Error", {"Chip Erase OK!!", "Command In :Get Check Sum (0x06) Failed!!"}},
    {"NotBlankAfterErase", 0, {}, dirtyFlashDuringErase, 19, 11, kBlankFailed, "Error",
     {"Chip Erase OK!!", kBlankFailed}},
    {"EnableProgram", 0, [](auto& c) { c.faults.bad_status_opcode = 0x05; }, {}, 20, 12, kProgramFailed, "Error",
     {"Blank Check OK!!", "Command Response :Enable Program (0x05) Failed!!"}},
    {"DataFrame", 0, [](auto& c) { c.faults.fail_write_at = dataWrite(0, 10); }, {}, 21, 12, kProgramFailed, "Error",
     {"Blank Check OK!!", kProgramFailed}},
    {"CodeOptionRead", 0, [](auto& c) { c.faults.fail_read_at = readAfter(0, 0x09, 2); }, {}, 22, 12, kProgramFailed,
     "Error", {"Program OK!!", "Command In :Get Code Option (0x09) Failed!!"}},
    {"SetCodeOption", 0, [](auto& c) { c.faults.bad_status_opcode = 0x08; }, {}, 22, 12, kProgramFailed, "Error",
     {"Program OK!!", "Command Response :Set Code Option (0x08) Failed!!"}},
    {"VerifyChecksumCommand", 0, [](auto& c) { c.faults.fail_read_at = readAfter(0, 0x06, 1); }, {}, 25, 13,
     kVerifyFailed, "Error", {"Program OK!!", "Command In :Get Check Sum (0x06) Failed!!"}},
    {"VerifyMismatch", 0, [](auto& c) { c.faults.flips = {{0x100, 0x01}}; }, {}, 26, 13, kVerifyFailed, "Error",
     {"Program OK!!", kVerifyFailed}},
    {"CheckDataCommand", 9, [](auto& c) { c.faults.fail_read_at = 1; },
     [](EngineHarness& h) { h.engine.check_data_enabled = true; }, 25, 22, "Get Check Data Fail!!", "error",
     {"Command In :Check Data(0x0B) Failed!!"}},
    // The code-option erase logs under the name of index 2, as its opcode 0x02 has it in the 8-byte set.
    {"CodeOptionEraseKind9", 9, [](auto& c) { c.faults.fail_write_at = writeOf(9, 0x02); }, {}, 29, 9,
     "Codeoption Erase Protocol Handshake Error!!", "error", {"Command Out :Compare ISP Password (0x02) Failed!!"},
     " Codeoption Erase Protocol Handshake Error!!"},
    {"ChipEraseKind9", 9, [](auto& c) { c.faults.fail_write_at = writeOf(9, 0x04); }, {}, 30, 10,
     "Chip Erase Protocol Handshake Error!!", "error", {"Command Out :Enable Erase (0x04) Failed!!"},
     " Chip Erase Protocol Handshake Error!!"},
    {"NotBlankKind9", 9, {}, dirtyFlashDuringErase, 31, 11, kBlankFailed, "Error", {kBlankFailed}},
    {"BlankReadKind9", 9, [](auto& c) { c.faults.fail_read_at = readAfter(9, 0x04); }, {}, 31, 11, kBlankFailed,
     "Error", {kBlankFailed}},
    {"MarkingBeforeEraseKind9", 17, [](auto& c) { c.faults.fail_write_at = writeOf(17, 0x03); }, {}, 22, 14,
     kCoProgram, "error", {"Command Out :Set Encryption Algorithm (0x03) Failed!!"}},
    {"EnableProgramKind9", 17, [](auto& c) { c.faults.bad_status_opcode = 0x05; }, {}, 20, 12, kProgramFailed,
     "Error", {"Blank Check OK!!", "Command Response :Enable Program (0x05) Failed!!"}},
    {"DataFrameKind9", 17, [](auto& c) { c.faults.fail_write_at = dataWrite(17, 5); }, {}, 21, 12, kProgramFailed,
     "Error", {"Blank Check OK!!", kProgramFailed}},
    {"VerifyMismatchKind9", 9, [](auto& c) { c.faults.flips = {{0x2000, 0x80}}; }, {}, 26, 13, kVerifyFailed,
     "Error", {"Program OK!!", kVerifyFailed}},
    {"MarkingAfterVerifyKind9", 9, [](auto& c) { c.faults.fail_write_at = writeOf(9, 0x03); }, {}, 32, 14,
     kCoProgram, "error", {"Data Verify OK!!", "Command Out :Set Encryption Algorithm (0x03) Failed!!"}},
    {"Cs3Row9", 9, [](auto& c) { c.second_word = {0, 0, 0xAA, 0x55}; }, {}, 34, 6,
     "Security = CS3, Unsupport  ISP Download !!", "error", {kNotForThisChipLine}},
    {"MarkingInEntryRow14", 14, [](auto& c) { c.faults.fail_write_at = writeOf(14, 0x03); }, {}, 34, 14, kCoProgram,
     "error", {"Command Out :Set Encryption Algorithm (0x03) Failed!!"}},
    {"LevelChangedRow13", 13, [](auto& c) { c.second_word = {0, 0, 0x5A, 0x5A}; }, {}, 39, 7,
     "Device security level has been changed, unsupport ISP Download !!", "error",
     {"----VID: 5EA1  PID: 7010-----  No. 001"}},
    {"Level2Row21", 21, {}, [](EngineHarness& h) { h.job.security_level = 2; }, 32, 14, kCoProgram, "error",
     {"----VID: 5EA1  PID: 7210-----  No. 001"}},
    {"CodeOptionReadKind10", 12, [](auto& c) { c.faults.fail_read_at = readAfter(12, 0x09); }, {}, 35, 21,
     "Get Code Option Fail!!", "error", {"Program OK!!", "Command In :Get Code Option (0x09) Failed!!"}},
    {"CodeOptionAreaEraseKind10", 12, [](auto& c) { c.faults.fail_write_at = writeOf(12, 0x04, 1); }, {}, 36, 4,
     kHandshake, "Error", {kCoWillBeUpdated, "Command Out :Enable Erase (0x04) Failed!!"}},
    {"CodeOptionAreaChecksumKind10", 12, [](auto& c) { c.faults.fail_read_at = readAfter(12, 0x06, 0, 1); }, {}, 37,
     19, kCoBlankFailed, "error", {kCoWillBeUpdated, "Command In :Get Check Sum (0x06) Failed!!"}},
    {"CodeOptionProgramKind10", 12, [](auto& c) { c.faults.fail_read_at = readAfter(12, 0x05, 1); }, {}, 38, 14,
     kCoProgram, "error", {"Code Option Blank Check OK!!", "Command In :Enable Program (0x05) Failed!!"}},
    {"CodeOptionVerifyChecksumKind10", 12, [](auto& c) { c.faults.fail_read_at = readAfter(12, 0x06, 1, 1); }, {},
     37, 19, kCoBlankFailed, "error", {"Code Option Blank Check OK!!", "Command In :Get Check Sum (0x06) Failed!!"}},
    {"CodeOptionVerifyKind10", 12, [](auto& c) { c.faults.flips = {{0x7E10, 0x01}}; }, {}, 40, 20, kCoVerifyFailed,
     "error", {"Code Option Blank Check OK!!", kCoVerifyFailed}},
    {"CodeOptionReadKind11", 16, [](auto& c) { c.faults.fail_read_at = readAfter(16, 0x09); }, {}, 35, 21,
     "Get Code Option Fail!!", "error", {"Command In :Get Code Option (0x09) Failed!!"}},
    {"CodeOptionWriteKind11", 16, [](auto& c) { c.faults.fail_write_at = writeOf(16, 0x03); }, {}, 32, 14, kCoProgram,
     "error", {"Command Out :Set Encryption Algorithm (0x03) Failed!!"}},
    {"CodeOptionMismatchKind11", 16, [](auto& c) { c.faults.ignore_code_option_write = true; }, {}, 40, 20,
     kCoVerifyFailed, "error", {"----VID: 5EA1  PID: 7110-----  No. 001"}},
    {"VerifyChecksumCommandKind11", 16, [](auto& c) { c.faults.fail_read_at = readAfter(16, 0x06); }, {}, 25, 13,
     kVerifyFailed, "Error", {"Program OK!!", "Command In :Get Check Sum (0x06) Failed!!"}},
    {"PageCodeOptionReadK", 15, [](auto& c) { c.faults.fail_read_at = readAfter(15, 0x09); }, {}, 22, 12,
     kProgramFailed, "Error", {"Program OK!!", "Command In :Get Code Option (0x09) Failed!!"}},
    {"PageEraseK", 8, [](auto& c) { variant1(c); c.faults.fail_write_at = writeOf(8, 0x04, 1, -1, 1); }, {}, 17, 4,
     kHandshake, "Error", {kCoWillBeUpdated, "Command Out :Enable Erase (0x04) Failed!!"}},
    {"PageBlankChecksumK", 8, [](auto& c) { variant1(c); c.faults.fail_read_at = readAfter(8, 0x06, 0, 1, 1); }, {},
     19, 19, kCoBlankFailed, "error", {kCoWillBeUpdated, "Command In :Get Check Sum (0x06) Failed!!"}},
    {"PageProgramK", 15, [](auto& c) { c.faults.fail_read_at = readAfter(15, 0x05, 1); }, {}, 20, 14, kCoProgram,
     "error", {kCoWillBeUpdated, "Command In :Enable Program (0x05) Failed!!"}},
    {"PageRestProgramK", 8, [](auto& c) { variant1(c); c.faults.fail_read_at = readAfter(8, 0x05, 2, -1, 1); }, {},
     20, 14, kCoProgram, "Error", {"Code Option Blank Check OK!!", "Command In :Enable Program (0x05) Failed!!"}},
    {"PageVerifyChecksumK", 15, [](auto& c) { c.faults.fail_read_at = readAfter(15, 0x06, 0, 1); }, {}, 25, 19,
     kCoBlankFailed, "Error", {kCoWillBeUpdated, "Command In :Get Check Sum (0x06) Failed!!"}},
    {"PageVerifyK", 19, [](auto& c) { c.faults.flips = {{0x1FFA, 0x01}}; }, {}, 26, 20, kCoVerifyFailed, "error",
     {kCoWillBeUpdated, kCoVerifyFailed}},
    {"EnterIspKind6", 6, [](auto& c) { c.faults.bad_header_opcode = 0x20; }, {}, 0, 18,
     "Touch Panel Device is NOT found!!", "error", {"Command Header :Enter ISP Mode (0x20)  Failed!!"}},
    // The 0x21 version read logs under the 0x01 name.
    {"VersionKind6", 6, [](auto& c) { c.faults.bad_header_opcode = 0x21; }, {}, 0, 4, kHandshake, "Error",
     {"Command Header :Get Firmware Version (0x01) Failed!!"}},
    {"WrongPasswordKind6", 6, {}, [](EngineHarness& h) { h.job.password = {0, 0, 0, 0}; }, 0, 4, kHandshake, "Error",
     {"Command Response :Compare ISP Password (0x22) Failed!!"}},
    {"CodeOptionReadKind6", 6, [](auto& c) { c.faults.bad_header_opcode = 0x29; c.faults.bad_header_times = 1; }, {}, 0,
     4, kHandshake, "Error", {"Command Header :Get Code Option (0x29) Failed!!"}},
    {"EraseResultKind6", 6, [](auto& c) { c.faults.bad_status_opcode = 0x24; }, {}, 0, 16, "Chip Erase Failed!!",
     "Error", {"Command Response :Enable Erase (0x24) Failed!!"}},
    {"BlankCheckCommandKind6", 6, [](auto& c) { c.faults.bad_header_opcode = 0x26; c.faults.bad_header_times = 1; },
     {}, 0, 11, kBlankFailed, "Error", {"Chip Erase OK!!", "Command Header :Get Check Sum (0x26) Failed!!"}},
    {"EnableProgramKind6", 6, [](auto& c) { c.faults.bad_status_opcode = 0x25; }, {}, 0, 12, kProgramFailed, "Error",
     {"Blank Check OK!!", "Command Response :Enable Program (0x25) Failed!!"}},
    // The device stops answering after the fourth frame: three reads without the acknowledge.
    {"FrameAcknowledgeKind6", 6, [](auto& c) { c.faults.vanish_at = frameAckTransfer(6, 3); }, {}, 0, 12,
     kProgramFailed, "Error", {"Blank Check OK!!"}},
    {"SetCodeOptionKind6", 6, [](auto& c) { c.faults.bad_status_opcode = 0x28; }, {}, 0, 12, kProgramFailed, "Error",
     {"Program OK!!", "Command Response :Set Code Option (0x28) Failed!!"}},
    {"VerifyMismatchKind6", 6, [](auto& c) { c.faults.flips = {{0x300, 0x04}}; }, {}, 0, 13, kVerifyFailed, "Error",
     {"Program OK!!", kVerifyFailed}},
    // Kind 6 checks the return to user mode after a good verify, and fails when it cannot be sent.
    {"ReturnUserModeKind6", 6, [](auto& c) { c.faults.fail_write_at = writeOf(6, 0x27); }, {}, 0, 4, kHandshake,
     "Error", {"Data Verify OK!!", "Command Out :Return User Mode (0x27) Failed!!"}},
};

// Holds nothing itself; each test gets its case through GetParam(). Within this namespace the name
// now means the fixture and not the engine's enumeration, so the test compares the recorded state
// as a plain number.
class FailureState : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureState, ReportsOnceInEveryModeRecordsTheStateAndEndsWithOneFailedDone) {
    const FailureCase& c = GetParam();
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE("report mode " + std::to_string(mode));
        EngineHarness h(c.row, c.device, mode);
        if (c.prepare) c.prepare(h);
        EXPECT_EQ(h.run(), 0);

        ASSERT_FALSE(h.listener.entries.empty());
        EXPECT_EQ(h.listener.entries.back().kind, WM_ISP_DONE);
        EXPECT_EQ(h.listener.values(WM_ISP_DONE), std::vector<int>{0});
        EXPECT_EQ(static_cast<int>(h.engine.failure_state), c.state);
        const std::vector<std::string> logs = h.listener.logs();
        ASSERT_GE(logs.size(), c.log.size());
        EXPECT_EQ(std::vector<std::string>(logs.end() - static_cast<std::ptrdiff_t>(c.log.size()), logs.end()),
                  std::vector<std::string>(c.log.begin(), c.log.end()));

        const std::vector<int> errors = h.listener.values(WM_ISP_ERROR);
        // A stamp mismatch also says where the stamp was read and what both
        // sides hold (its exact words: SelectionTest); a number carries none.
        const bool detailed = c.number == 15;
        const std::string detailLead = "The version stamp is read from image bytes ";
        switch (mode) {
            case 0:
                ASSERT_EQ(h.sink.entries.size(), 1u);
                if (detailed) {
                    EXPECT_EQ(h.sink.entries[0].text.rfind(std::string(c.text) + "\n" + detailLead, 0), 0u)
                        << h.sink.entries[0].text;
                } else {
                    EXPECT_EQ(h.sink.entries[0].text, c.box.empty() ? c.text : c.box);
                }
                EXPECT_EQ(h.sink.entries[0].caption, c.caption);
                EXPECT_FALSE(h.sink.entries[0].question);
                EXPECT_TRUE(h.listener.printed.empty());
                EXPECT_TRUE(errors.empty());
                break;
            case 1:
                ASSERT_EQ(h.listener.printed.size(), detailed ? 2u : 1u);
                EXPECT_EQ(h.listener.printed[0], c.text);
                if (detailed) {
                    EXPECT_EQ(h.listener.printed[1].rfind(detailLead, 0), 0u) << h.listener.printed[1];
                }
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

// The case's name becomes part of the test's name, so it has to be unique in the table and made of
// letters, digits and underscores, as GoogleTest demands. A single case can then be picked with a
// filter on its name.
INSTANTIATE_TEST_SUITE_P(DeviceFaults, FailureState, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FailureCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace isp::test
