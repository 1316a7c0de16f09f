// The engine around the procedures: dispatch by kind, the run-time line in
// the trace, the done notification, report routing, the worker thread, the
// order of stage and progress notifications, and the password packing.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/base/Defaults.h"
#include "core/engine/ISP_EngineWorker.h"
#include "core/engine/Password.h"
#include "core/link/Trace.h"
#include "core/engine/procedures/Procedures.h"
#include "tests/support/EngineHarness.h"
#include "tests/support/TempDir.h"

namespace isp::test {
namespace {

// Both values are the first ones out of range: kinds run from 0 to 11, and rows from 0 to
// kChipRowCount - 1. The listener must still get its done notification, or a caller waiting for it
// would never learn that the run ended.
TEST(EngineDispatch, KindOutsideTheTableAndRowOutsideTheTableRunNothingAndFail) {
    for (const bool badRow : {false, true}) {
        EngineHarness h(0);
        if (badRow)
            h.job.chip_row = kChipRowCount;
        else
            h.engine.chips().row(0).procedure_kind = 12;
        // Clears whatever the harness's own setup may have counted, so that the zero below speaks
        // for the run alone.
        h.device->resetCounters();
        EXPECT_EQ(h.run(), 0);
        EXPECT_EQ(h.device->counters().transfers(), 0) << "no device traffic";
        ASSERT_EQ(h.listener.entries.size(), 1u) << "only the done notification";
        EXPECT_EQ(h.listener.entries[0].kind, WM_ISP_DONE);
        EXPECT_EQ(h.listener.entries[0].value, 0);
    }
}

// A null result is how a kind without a procedure is told apart, so the values on both sides of
// the range, -1 and 12, have to give null as well.
TEST(EngineDispatch, KindsTwoAndFiveShareOneProcedureAndEveryKnownKindHasOne) {
    EXPECT_EQ(procedureForKind(2), procedureForKind(5));
    for (int kind = 0; kind <= 11; ++kind) EXPECT_NE(procedureForKind(kind), nullptr) << kind;
    for (int kind : {-1, 12, 13, 100}) EXPECT_EQ(procedureForKind(kind), nullptr) << kind;
}

TEST(EngineRunTime, TotalTimeGoesToTheTraceWithOneDecimal) {
    const TempDir dir;
    const std::string path = (dir / "engine_total_time.trace").string();
    // Fails after boot (20 ms) + version (10 ms) + the transport's look
    // whether the device left under the failed read (100 ms).
    EngineHarness h(0, [](auto& c) { c.faults.fail_read_at = 1; });
    // The trace shares the harness's simulated clock, which lets the test set the run time exactly
    // instead of measuring it.
    Trace trace(h.clock);
    ASSERT_TRUE(trace.open(path));
    h.transport.set_trace(&trace);
    // 1104 ms more during the first log line: 1234 ms in all -> "1.2".
    h.listener.hook = [&h](const RecordingListener::Entry& e) {
        // The count limits the jump to the first log line. Without it each later line would add
        // another 1104 ms. The sum is 20 + 10 + 100 + 1104 = 1234 ms.
        if (e.kind == WM_ISP_LOG && h.listener.count(WM_ISP_LOG) == 1) h.clock.advanceMicros(1'104'000);
    };
    EXPECT_EQ(h.run(), 0);
    EXPECT_EQ(h.engine.last_run_micros, 1'234'000);
    // Closed before the file is read back, so that the text is complete on disk.
    trace.close();
    const std::string text = readText(path);
    EXPECT_NE(text.find("\n# Total Time = 1.2 sec\n"), std::string::npos) << text;
}

TEST(EngineNotifications, BannerStagesAndProgressComeInOrder) {
    EngineHarness h(0);
    ASSERT_EQ(h.run(), 1);
    const auto logs = h.listener.logs();
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs[0], "----VID: 5EA1  PID: 7300-----  No. 001");
    EXPECT_EQ(h.listener.values(WM_ISP_STAGE), (std::vector<int>{0, 1}));

    // Erase: 0, then 1..100; programming: 0, then frame i gives 100 i / N + 1, then 100.
    const std::vector<int> progress = h.listener.values(WM_ISP_PROGRESS);
    const int n = blockFor(0).frame_count;
    // The list holds n + 103 values: indexes 0 to 100 for the erase, 101 for the new zero, 102 to
    // 101 + n for the frames, and the closing 100.
    ASSERT_EQ(progress.size(), static_cast<std::size_t>(1 + 100 + 1 + n + 1));
    for (int i = 0; i <= 100; ++i) EXPECT_EQ(progress[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(progress[101], 0);
    // Whole-number division. With n = 200, frame 0 gives 1, frame 100 gives 51 and frame 199 gives
    // 99 + 1 = 100, so the closing 100 can repeat the last frame's value.
    for (int i = 0; i < n; ++i) ASSERT_EQ(progress[static_cast<std::size_t>(102 + i)], 100 * i / n + 1);
    EXPECT_EQ(progress.back(), 100);

    // Stage 0 comes before the erase command, stage 1 before the first frame.
    std::vector<std::string> order;
    // Keeps the stage changes and the log lines with "OK!!" in their order of arrival, and drops
    // the banner and the progress values.
    for (const auto& e : h.listener.entries)
        if (e.kind == WM_ISP_STAGE || (e.kind == WM_ISP_LOG && e.text.find("OK!!") != std::string::npos))
            order.push_back(e.kind == WM_ISP_STAGE ? "stage" + std::to_string(e.value) : e.text);
    EXPECT_EQ(order, (std::vector<std::string>{"stage0", "Chip Erase OK!!", "Blank Check OK!!", "stage1",
                                               "Program OK!!", "Data Verify OK!!"}));
}

// An error number of 0 stands for success here. A caller in mode 2 must not take the mere arrival
// of WM_ISP_ERROR as a failure, and must not expect it from the 8-byte run on row 0.
TEST(EngineReport, ModeTwoSignalsAGoodKind9RunWithErrorZeroAndOtherModesDoNot) {
    for (int mode : {0, 1, 2}) {
        EngineHarness h(14, {}, mode);
        ASSERT_EQ(h.run(), 1);
        EXPECT_EQ(h.listener.values(WM_ISP_ERROR), mode == 2 ? std::vector<int>{0} : std::vector<int>{}) << mode;
    }
    EngineHarness eightByte(0, {}, 2);
    ASSERT_EQ(eightByte.run(), 1);
    EXPECT_TRUE(eightByte.listener.values(WM_ISP_ERROR).empty());
}

// Mode 0 normally puts the report in the message sink. With a null sink the text must come out
// once through the listener's printed channel instead of being lost.
TEST(EngineReport, ModeZeroWithoutAMessageSinkStillHandsTheTextOn) {
    EngineHarness h(0, [](auto& c) { c.faults.fail_read_at = 1; }, 0);
    h.engine.setMessageSink(nullptr);
    EXPECT_EQ(h.run(), 0);
    EXPECT_EQ(h.listener.printed, std::vector<std::string>{"Protocol Handshake Error!!"});
}

// The sizes are the empty image and the largest one that is still too short, by one byte. The
// refusal must come before the erase, otherwise the chip would lose its firmware with nothing to
// replace it.
TEST(EngineImage, MissingOrShortImageFailsWithoutReportAndWithoutWriting) {
    for (std::size_t size : {std::size_t{0}, kJobImageBytes - 1}) {
        EngineHarness h(0);
        h.image.resize(size);
        h.device->resetCounters();
        EXPECT_EQ(h.run(), 0);
        EXPECT_TRUE(h.listener.logged("No firmware image to program!!"));
        EXPECT_TRUE(h.listener.printed.empty());
        EXPECT_EQ(h.device->counters().erases, 0);
        EXPECT_EQ(h.device->counters().data_frames, 0);
        EXPECT_EQ(h.listener.values(WM_ISP_DONE), std::vector<int>{0});
    }
    // The same rule on row 17, where the image is emptied and the chip must likewise not be
    // erased.
    EngineHarness k9(17);
    k9.image.clear();
    EXPECT_EQ(k9.run(), 0);
    EXPECT_EQ(k9.device->counters().erases, 0);
}

// Progress 3 falls in the middle of the erase. The exception must not leave run(): it becomes a
// log line with its text, result 0 and a single done notification.
TEST(EngineDone, AListenerThatThrowsStillGetsExactlyOneFailedDone) {
    EngineHarness h(0);
    h.listener.hook = [](const RecordingListener::Entry& e) {
        if (e.kind == WM_ISP_PROGRESS && e.value == 3) throw std::runtime_error("listener gone");
    };
    EXPECT_EQ(h.run(), 0);
    EXPECT_EQ(h.listener.values(WM_ISP_DONE), std::vector<int>{0});
    EXPECT_TRUE(h.listener.logged("Internal error: listener gone"));

    // One that throws on every log line, the line telling why included.
    EngineHarness always(0);
    // Here logging the reason throws too, so the done notification must not depend on that line
    // getting through.
    always.listener.hook = [](const RecordingListener::Entry& e) {
        if (e.kind == WM_ISP_LOG) throw std::runtime_error("no log");
    };
    EXPECT_EQ(always.run(), 0);
    EXPECT_EQ(always.listener.values(WM_ISP_DONE), std::vector<int>{0});
}

TEST(EngineWorker, RunsOnItsOwnThreadOneRunAtATimeAndDeliversDoneThere) {
    EngineHarness h(0);
    const ISP_ChipInfo& info = initialChipRow(0);
    // The worker drives the engine directly and h.run() is not used, so the report length, the
    // device search and the job's image are set up by hand.
    h.transport.set_report_length(info.report_length);
    ASSERT_EQ(h.transport.find_devices(info.vid, info.pid), 1);
    h.job.image = h.image;

    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    // Atomic because the worker writes it and the test thread reads it.
    std::atomic<std::thread::id> doneThread{};
    h.listener.hook = [&](const RecordingListener::Entry& e) {
        if (e.kind == WM_ISP_DONE) doneThread = std::this_thread::get_id();
        // Holds the worker at its first log line until release is set. That keeps the run going
        // for certain while the test checks running() and tries a second start.
        if (e.kind == WM_ISP_LOG && h.listener.count(WM_ISP_LOG) == 1) {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return release; });  // synchronous: the worker waits here
        }
    };
    ISP_EngineWorker worker;
    std::atomic<std::thread::id> startThread{};
    // Starts at 99, so the 0 checked below can only come from the hook having run and found no
    // entries yet.
    std::atomic<std::size_t> notificationsAtStart{99};
    ASSERT_TRUE(worker.start(h.engine, h.job, [&] {
        startThread = std::this_thread::get_id();
        notificationsAtStart = h.listener.entries.size();
    }));
    EXPECT_TRUE(worker.running());
    EXPECT_FALSE(worker.start(h.engine, h.job)) << "a second run while one is going";
    {
        // The flag changes under the mutex, so the worker cannot miss the wake-up between testing
        // the flag and going to sleep.
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    // The listener's entries are read on this thread only after wait(), when the worker no longer
    // adds to them.
    EXPECT_EQ(worker.wait(), 1);
    EXPECT_FALSE(worker.running());
    EXPECT_NE(doneThread.load(), std::this_thread::get_id());
    EXPECT_EQ(startThread.load(), doneThread.load()) << "the start hook runs on the worker";
    EXPECT_EQ(notificationsAtStart.load(), 0u) << "before the run";
    EXPECT_EQ(h.listener.values(WM_ISP_DONE), std::vector<int>{1});
}

TEST(Password, ChecksAndPacksLikeTheWindow) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "Password should be entered!!"},
        {"1234567", "Password should be 8 characters!!"},
        {"123456789", "Password should be 8 characters!!"},
        {"1234567a", "Only 0 ~ 9 can be filled!!"},
        {"12 45678", "Only 0 ~ 9 can be filled!!"},
    };
    for (const Case& c : cases) {
        const Result<PackedPassword> r = CheckPassword(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().code, ErrorCode::InvalidInput) << c.text;
        EXPECT_EQ(r.error().message, c.message) << c.text;
    }
    const Result<PackedPassword> good = CheckPassword(defaults::kPassword);
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, (std::array<std::uint8_t, 4>{0x40, 0x71, 0x92, 0x53}));
    // Two digits go into one byte, the first in the high half: "09" becomes 0x09 and "81" becomes
    // 0x81. The leading zero is kept.
    EXPECT_EQ(CheckPassword("09817265"), (std::array<std::uint8_t, 4>{0x09, 0x81, 0x72, 0x65}));
    EXPECT_EQ(kWrongPasswordFormat, "Wrong Password Format!!");
}

TEST(EngineUserMode, ADeviceRunningItsFirmwareIsSwitchedIntoItsBootLoaderAndProgrammed) {
    for (int row : {0, 6, 14}) {
        SCOPED_TRACE("row " + std::to_string(row));
        EngineHarness h(row, [](auto& c) { c.start_in_user_mode = true; });
        // The job starts out with the identity the device shows while its own firmware runs, so
        // the engine must first send it into the boot loader, with exactly one boot command.
        const auto config = h.device->config();
        h.job.vid = config.user_vid;
        h.job.pid = config.user_pid;
        EXPECT_EQ(h.run(), 1);
        EXPECT_EQ(h.device->counters().boot_commands, 1);
        EXPECT_EQ(h.device->mode(), sim::SimMode::UserFirmware) << "returned to user mode after verify";
    }
}

TEST(EngineUserMode, WithoutReturnToUserModeTheDeviceStaysInItsBootLoader) {
    for (int row : {0, 6, 12, 16, 17}) {
        EngineHarness h(row);
        // The tests above end in user mode without touching this flag, so it has to be switched
        // off here to see the other outcome.
        h.engine.return_to_user_mode = false;
        EXPECT_EQ(h.run(), 1) << row;
        // Kind 6 returns to user mode after every good verify, whatever the flag.
        EXPECT_EQ(h.device->mode(), row == 6 ? sim::SimMode::UserFirmware : sim::SimMode::BootLoader) << row;
    }
}

TEST(EngineKind6, AForeignUserIdentityIsRefusedBeforeAnyTraffic) {
    EngineHarness h(6, {}, 0);
    // The vendor number alone makes the identity foreign. The refusal goes to the box and to the
    // log with the same text, and names the chip of row 6.
    h.job.vid = 0x1234;
    h.job.pid = 0x7509;
    h.device->resetCounters();
    EXPECT_EQ(h.run(), 0);
    EXPECT_EQ(h.device->counters().transfers(), 0);
    ASSERT_EQ(h.sink.entries.size(), 1u);
    EXPECT_EQ(h.sink.entries[0].text, "No ISP device is found for ZT8A24!!");
    EXPECT_EQ(h.sink.entries[0].caption, "error");
    EXPECT_TRUE(h.listener.logged("No ISP device is found for ZT8A24!!"));
}

}  // namespace
}  // namespace isp::test
