// The updater window driven as a user drives it: start-up, keys, Start, the
// result and the closing rules, device arrivals, one-time mode, the AC power
// check. Against a simulated device in virtual time, without a display.
#include <QCloseEvent>
#include <QProgressBar>
#include <QRegularExpression>
#include <cstdio>
#include <thread>
#include <unistd.h>

#include "apps/window/CButtonEx.h"
#include "apps/window/CButtonST.h"
#include "apps/window/CColorStatic.h"
#include "apps/window/CLabelEx.h"
#include "apps/window/CTransparentStatic.h"
#include "apps/window/QuitSignals.h"
#include "apps/window/WindowPreload.h"
#include "tests/apps/window/WindowFixture.h"

namespace isp::window::test {
namespace {

using Window = WindowTest;

// The settle time is set to 3000 ms before open(), so a Start button that is already enabled with
// an idle settle timer proves that the start-up check did not go through that timer.
TEST_F(Window, StartUpShowsTheProductAndChecksTheDeviceAtOnce) {
    settleMs = 3000;  // the first check must not wait for it
    CZT8A00_ISPDlg& w = open();
    ASSERT_FALSE(w.ended());
    // Fixed size at (0, 0), whatever the background's size (600 x 400 here).
    EXPECT_EQ(w.geometry(), QRect(0, 0, 534, 294));
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(w.skin(0).Width(), 600);

    // The same value is expected after a finished run and after a refused password, while a
    // running update shows 0. Changing it here means changing it in those tests too.
    EXPECT_EQ(w.uiState(), 0xF2);
    EXPECT_EQ(w.phaseLabel().text(), "ISP Program");
    EXPECT_TRUE(w.passwordEnabled());
    EXPECT_TRUE(w.vidPidEnabled());
    EXPECT_TRUE(w.deviceRadiosEnabled());
    EXPECT_FALSE(w.rollingCodeEnabled());
    EXPECT_EQ(w.vidInput(), "5EA1");
    EXPECT_EQ(w.pidInput(), "5423") << "the product's own identity";
    EXPECT_FALSE(w.loadFileButton().isVisibleTo(&w)) << "a product carries its firmware";
    EXPECT_EQ(w.titleLabel().text(), "Test Tool");
    EXPECT_EQ(w.windowTitle(), "Test Tool");
    EXPECT_EQ(w.programMessage().text(), "ISP Program");
    // Only the form is checked, four numbers separated by dots and nothing around them, so a new
    // version number does not break the test.
    EXPECT_TRUE(QRegularExpression("^Version \\d+\\.\\d+\\.\\d+\\.\\d+$").match(w.versionText()).hasMatch())
        << w.versionText().toStdString();
    EXPECT_EQ(w.versionLabel().shownText(), w.versionText());

    // The labels by "Show": 1 shown, 0 and missing hidden.
    EXPECT_TRUE(w.fwNameLabel().isVisibleTo(&w));
    EXPECT_EQ(w.fwNameLabel().text(), "FWName : fw.hex");
    EXPECT_FALSE(w.checksumLabel().isVisibleTo(&w));
    EXPECT_FALSE(w.deviceVersionLabel().isVisibleTo(&w));

    // Layout: Start centred on the window, the rest where the settings put it.
    EXPECT_EQ(w.startButton().geometry(), QRect(267 - 81, 225, 162, 47));
    EXPECT_EQ(w.exitButton().geometry(), QRect(516, 0, 16, 16));
    EXPECT_EQ(w.progressBar().geometry(), QRect(30, 150, 472, 31));
    EXPECT_EQ(w.programMessage().pos(), QPoint(204, 76));
    EXPECT_EQ(w.startButton().GetCaption(), "Start");
    // With a skin image the caption is kept apart from the widget's window text. Without images
    // the two are the same, which WithoutImagesTheWindowOpensAndStartShowsItsCaptionOnly checks.
    EXPECT_TRUE(w.startButton().windowText().isEmpty());
    EXPECT_EQ(w.startButton().stateColor(3), QColor(Qt::white));

    // The simulated device waits in its boot loader: found without the arrival wait.
    EXPECT_TRUE(w.startButton().isEnabled());
    EXPECT_FALSE(w.settleTimer().isActive());
    // NULL stands for a device that is present but reports no firmware version. After a removal
    // the text ends at the colon, and a device in user mode shows a number such as V0.FF.
    EXPECT_EQ(w.deviceVersionLabel().text(), "Device Ver : NULL");
    EXPECT_TRUE(boxes.entries.empty());
    EXPECT_TRUE(fs::exists(w.unpackedFolder()));
}

TEST_F(Window, KeysEnterRunsStartOnlyWhenEnabledEscapeAndSpaceDoNothing) {
    CZT8A00_ISPDlg& w = open();
    w.show();
    // Each key goes to the window and to both buttons, because a key event is handled first by the
    // widget that receives it, and a standard Qt button takes Space as a click.
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Space}) {
        QTest::keyClick(&w, key);
        QTest::keyClick(&w.exitButton(), key);
        QTest::keyClick(&w.startButton(), key);
    }
    EXPECT_FALSE(w.ended());
    EXPECT_FALSE(w.busy());
    EXPECT_TRUE(w.isVisible());

    // Start disabled: Enter does nothing, not even the no-device box.
    device().unplug();
    // The removal reaches the window as an event, so Enter must wait until Start is really
    // disabled. Sent at once, it could still start a run.
    ASSERT_TRUE(waitFor([&] { return !w.startButton().isEnabled(); }));
    QTest::keyClick(&w, Qt::Key_Return);
    EXPECT_FALSE(w.busy());
    EXPECT_TRUE(boxes.entries.empty());

    device().plug();
    ASSERT_TRUE(waitFor([&] { return w.startButton().isEnabled(); }));
    // Key_Enter is the keypad key and Key_Return the main one. Between them the two halves of this
    // test use both.
    QTest::keyClick(&w, Qt::Key_Enter);
    EXPECT_TRUE(w.busy());
    ASSERT_TRUE(waitFor([&] { return !w.busy(); }));
    EXPECT_EQ(w.programMessage().text(), "Update successfully");
}

TEST_F(Window, ExitAndCloseAreIgnoredWhileBusyAndTheSettingsFolderGoesWithTheWindow) {
    CZT8A00_ISPDlg& w = open();
    w.show();
    const fs::path unpacked = w.unpackedFolder();
    w.OnBnClickedStart();
    // OnBnClickedStart() returns while the run is still going; the checks below depend on that.
    ASSERT_TRUE(w.busy());
    // The worker waits for the UI thread at its first notification, so the run is still going.
    w.OnOK();
    QTest::mouseClick(&w.exitButton(), Qt::LeftButton);
    // close() returns false when the window ignores its close event.
    EXPECT_FALSE(w.close());
    EXPECT_FALSE(w.ended());
    EXPECT_EQ(w.uiState(), 0);
    EXPECT_EQ(w.phaseLabel().text(), "Chip Erasing");
    EXPECT_FALSE(w.passwordEnabled());
    EXPECT_FALSE(w.vidPidEnabled());

    // The worker needs the UI thread for its notifications, so this wait has to keep handling
    // events or the run would never finish.
    ASSERT_TRUE(waitFor([&] { return !w.busy(); }));
    EXPECT_EQ(w.uiState(), 0xF2) << "restored after the run";
    EXPECT_TRUE(fs::exists(unpacked));
    // The same click that was ignored during the run now ends the window, and the unpacked
    // settings folder goes with it.
    QTest::mouseClick(&w.exitButton(), Qt::LeftButton);
    EXPECT_TRUE(w.ended());
    EXPECT_FALSE(fs::exists(unpacked));
}

TEST_F(Window, AQuitSignalDuringARunEndsTheWindowWhenTheRunIsOver) {
    CZT8A00_ISPDlg& w = open();
    w.OnBnClickedStart();
    ASSERT_TRUE(w.busy());
    // Unlike a press on Exit during a run, which is dropped, a quit request is remembered and
    // carried out once the run is over.
    w.requestQuit();
    EXPECT_FALSE(w.ended());
    ASSERT_TRUE(waitFor([&] { return w.ended(); }));
    // The success text shows that the run was completed and not cut short by the request. The
    // ended window can still be asked, because the object lives on until dialog is reset.
    EXPECT_EQ(w.programMessage().text(), "Update successfully");
    EXPECT_FALSE(fs::exists(w.unpackedFolder()));
}

// stdout a pipe whose reader has gone (the window started as `isptool | head`,
// or by a launcher whose log reader died) for as long as it lives.
class StdoutToClosedPipe {
public:
    StdoutToClosedPipe() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        ::close(fds[0]);
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[1]);
    }
    ~StdoutToClosedPipe() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        std::clearerr(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    bool ok() const { return saved_ >= 0; }
    StdoutToClosedPipe(const StdoutToClosedPipe&) = delete;
    StdoutToClosedPipe& operator=(const StdoutToClosedPipe&) = delete;

private:
    int saved_ = -1;
};

// The run log's lines go to stdout as well: a reader of it that has gone
// away must not end the program in the middle of an update.
TEST_F(Window, AClosedStdoutDoesNotEndARun) {
    // As main() does first (in a thread of its own, which keeps the signal
    // mask to itself; what happens to SIGPIPE is the whole process's).
    std::thread([] { QuitSignals::block(); }).join();
    CZT8A00_ISPDlg& w = open();
    QString result;
    {
        const StdoutToClosedPipe closed;
        ASSERT_TRUE(closed.ok());
        runOnce();
        result = w.programMessage().text();
    }
    EXPECT_EQ(result, "Update successfully");
    EXPECT_NE(isp::test::readText(dir / "isptool.log").find("Update successfully"), std::string::npos);
}

TEST_F(Window, OnePressProgramsTheDeviceAndEndsWithTheSuccessText) {
    CZT8A00_ISPDlg& w = open();
    w.show();
    QTest::mouseClick(&w.startButton(), Qt::LeftButton, {}, QPoint(100, 20));
    // Both conditions are needed: busy() is also false if the click started nothing, and the text
    // alone does not say that the run is over.
    ASSERT_TRUE(waitFor([&] { return !w.busy() && w.programMessage().text() == "Update successfully"; }));
    EXPECT_EQ(w.progressBar().value(), 100);
    EXPECT_EQ(w.progressBar().palette().color(QPalette::Highlight), QColor(0, 255, 0));
    EXPECT_EQ(device().flash(0, firmwareBytes.size()), firmwareBytes);
    // The start and success lines in the log, the success line last.
    ASSERT_GE(w.logLines().size(), 2);
    EXPECT_EQ(w.logLines()[w.logLines().size() - 2], "Start update...");
    EXPECT_EQ(w.logLines().back(), "Update successfully");
    EXPECT_NE(isp::test::readText(dir / "isptool.log").find("Update successfully"), std::string::npos);
    // No box reports the result here; the test of a failed run sets ShowMessageBox to 1 to get
    // one.
    EXPECT_TRUE(boxes.entries.empty());

    // Close caption after a success: the next press ends the program.
    EXPECT_EQ(w.startButton().GetCaption(), "Close");
    EXPECT_FALSE(w.ended());
    // Enter runs whatever the button stands for at the moment: it started a run under the Start
    // caption and ends the window under Close.
    QTest::keyClick(&w, Qt::Key_Return);
    EXPECT_TRUE(w.ended());
}

TEST_F(Window, AFailedRunKeepsTheStartCaptionTurnsTheBarRedAndKeepsTheEngineText) {
    simulate = "ZT32A05:flip=0x10";  // verify fails
    uiKeys["ShowMessageBox"] = "1";
    CZT8A00_ISPDlg& w = open();
    runOnce();
    EXPECT_EQ(w.programMessage().text(), "Update fail");
    EXPECT_EQ(w.startButton().GetCaption(), "Start");
    EXPECT_EQ(w.progressBar().palette().color(QPalette::Highlight), QColor(255, 0, 0));
    ASSERT_EQ(boxes.entries.size(), 1u);
    EXPECT_EQ(boxes.entries[0].text, "Update fail");
    EXPECT_EQ(boxes.entries[0].caption, "Test Tool");
    // The engine's own failure text is not lost: it is in the log file and the log list.
    ASSERT_TRUE(waitFor([&] { return w.logLines().size() >= 3; }));
    // The two fixed lines take 16 + 12 = 28 bytes, so the file must be longer than 68. That leaves
    // more than 40 bytes for the engine's text without tying the test to its wording.
    EXPECT_GT(isp::test::readText(dir / "isptool.log").size(), std::string("Start update...\nUpdate fail\n").size() + 40);
}

TEST_F(Window, PasswordBoxesComeInOrderAndNoRunStarts) {
    CZT8A00_ISPDlg& w = open();
    const struct {
        const char* password;
        const char* first;
    } cases[] = {
        {"", "Password should be entered!!"},
        {"1234567", "Password should be 8 characters!!"},
        {"1234567a", "Only 0 ~ 9 can be filled!!"},
    };
    // The cases follow the order of the checks: nothing entered, then 7 characters, then 8
    // characters of which one is no digit. The last one passes the length check, so only the digit
    // check can refuse it. Each refusal shows its specific box first and the general one second.
    for (const auto& c : cases) {
        // The same window serves all the cases and the recorder keeps adding entries, so the count
        // of two needs an empty list each time.
        boxes.entries.clear();
        w.setPasswordInput(c.password);
        w.OnBnClickedStart();
        ASSERT_EQ(boxes.entries.size(), 2u) << c.password;
        EXPECT_EQ(boxes.entries[0].text, c.first);
        EXPECT_EQ(boxes.entries[0].caption, "Test Tool");
        EXPECT_EQ(boxes.entries[1].text, "Wrong Password Format!!");
        EXPECT_EQ(boxes.entries[1].caption, "Error");
        EXPECT_FALSE(w.busy());
        EXPECT_EQ(w.uiState(), 0xF2);
    }
    // The count also covers the start-up check, so neither finding the device nor the three
    // refused presses made a transfer.
    EXPECT_EQ(device().counters().transfers(), 0);
}

TEST_F(Window, WhatTheProductSaysWhileItIsReadComesAsBoxesInOrderOnTheUiThread) {
    // Two special-PID entries the product refuses as it is read, on the
    // reading thread, before the window can show anything.
    settingsPastTheBuilder = "[SpecialPID]\nCount=2\n[SpecialPID0]\nVID=1111\nPID=2222\nCodeSecurity=5\n"
              "[SpecialPID1]\nVID=3333\nPID=4444\nCodeSecurity=7\n";
    CZT8A00_ISPDlg& w = open();
    ASSERT_FALSE(w.ended());
    ASSERT_EQ(boxes.texts(), (std::vector<QString>{"The code security setting of special VID 1111, PID 2222 is wrong.",
                                                   "The code security setting of special VID 3333, PID 4444 is wrong."}));
    for (const RecordingBoxes::Entry& e : boxes.entries) {
        EXPECT_EQ(e.caption, "Test Tool");
        // Qt allows widgets on the UI thread only, so what is said on the reading thread has to be
        // shown from there.
        EXPECT_TRUE(e.onUiThread);
    }
    EXPECT_TRUE(w.startButton().isEnabled()) << "the product itself is fine";
}

TEST_F(Window, AWindowEndingBeforeItTakesItsProductLeavesNoSettingsFolder) {
    simulate = "NOSUCHCHIP";  // the window ends at its devices, before it reaches the product
    CZT8A00_ISPDlg& w = open();
    EXPECT_TRUE(w.ended());
    EXPECT_EQ(w.exitCode(), 2);
    ASSERT_EQ(boxes.entries.size(), 1u);
    EXPECT_TRUE(boxes.entries[0].text.startsWith("ISPTOOL_SIMULATE: ")) << boxes.entries[0].text.toStdString();
    // This destroys the window, so w must not be used from here on. The temporary folder is looked
    // at only after the window is gone.
    dialog.reset();
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the product read meanwhile is closed with its unpacked folder";

    // A program that ends before its QApplication exists: the reading stops
    // where it would need Qt, and still leaves nothing behind.
    {
        WindowPreload early(WindowPreload::Source{{}, buildItems(), dir / "tmp", dir / "state" / "DeviceVersion.ini"});
        // The short wait gives the reading time to get under way before the end of the block
        // destroys it.
        QTest::qWait(20);
    }
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

TEST_F(Window, NoDeviceShowsTheBoxAndStartsNothing) {
    uiKeys["DeviceChangeCheck"] = "0";  // Start stays enabled without a device
    simulate = "ZT8A01";                // another chip's boot loader: not this product's device
    CZT8A00_ISPDlg& w = open();
    // With device checking on, Start would be disabled without a device and the press could not
    // reach the box.
    EXPECT_TRUE(w.startButton().isEnabled());
    w.OnBnClickedStart();
    ASSERT_EQ(boxes.texts(), std::vector<QString>{"Can't Find USB HID Device!!"});
    EXPECT_EQ(boxes.entries[0].caption, "Error");
    EXPECT_FALSE(w.busy());
    // Device events change nothing with device checking off.
    device().unplug();
    // Nothing is expected to change, so there is no condition to wait for. The pause gives the
    // removal time to arrive, without which the check below would prove nothing.
    QTest::qWait(50);
    EXPECT_TRUE(w.startButton().isEnabled());
}

TEST_F(Window, OneTimeModeDisablesStartOnThePressEvenWhenTheRunIsRefused) {
    uiKeys["ProgramOneTime"] = "1";
    // With 3 the window stays open after a success and after a failure, so the button can still be
    // examined.
    uiKeys["CloseSetting"] = "3";
    CZT8A00_ISPDlg& w = open();
    ASSERT_TRUE(w.startButton().isEnabled());
    // Four characters fail the length check, which gives the two boxes counted below and no run.
    w.setPasswordInput("1234");
    w.OnBnClickedStart();
    EXPECT_EQ(boxes.entries.size(), 2u);
    EXPECT_FALSE(w.startButton().isEnabled());
    // A device arrival does not give the press back.
    device().unplug();
    device().plug();
    ASSERT_TRUE(waitFor([&] { return !w.settleTimer().isActive(); }));
    // The wait above can succeed before the arrival has even started the timer. Two more settle
    // times cover a start that comes late.
    QTest::qWait(2 * settleMs);
    EXPECT_FALSE(w.startButton().isEnabled());
}

TEST_F(Window, ArrivalEnablesStartAfterTheSettleAndRemovalDisablesItAtOnce) {
    CZT8A00_ISPDlg& w = open();
    ASSERT_TRUE(w.startButton().isEnabled());
    device().unplug();
    ASSERT_TRUE(waitFor([&] { return !w.startButton().isEnabled(); }));
    EXPECT_FALSE(w.settleTimer().isActive()) << "a removal acts at once";
    // The removal also clears the version, leaving the label without a value.
    EXPECT_EQ(w.deviceVersionLabel().text(), "Device Ver :");

    device().plug();
    // The arrival is followed in three steps: the timer starts, Start is still disabled while it
    // runs, and Start is enabled once it has expired.
    ASSERT_TRUE(waitFor([&] { return w.settleTimer().isActive(); }));
    EXPECT_FALSE(w.startButton().isEnabled()) << "not before the settle";
    ASSERT_TRUE(waitFor([&] { return w.startButton().isEnabled(); }));
    EXPECT_EQ(w.deviceVersionLabel().text(), "Device Ver : NULL");
}

TEST_F(Window, TheSettleIsATimerThatEachArrivalRestarts) {
    // A settle far longer than the test, so that its remaining time tells a
    // restart from the first wait however slowly the machine runs.
    settleMs = 600000;
    CZT8A00_ISPDlg& w = open();
    EXPECT_EQ(w.settleTimer().interval(), 600000);
    EXPECT_TRUE(w.settleTimer().isSingleShot());
    device().unplug();
    ASSERT_TRUE(waitFor([&] { return !w.startButton().isEnabled(); }));
    device().plug();
    ASSERT_TRUE(waitFor([&] { return w.settleTimer().isActive(); }));
    // The window keeps handling events meanwhile, and a second arrival starts the wait again.
    ASSERT_TRUE(waitFor([&] { return w.settleTimer().remainingTime() < 599000; }));
    backend().addDevice(sim::SimDeviceConfig::forModel("ZT8A01").value());
    ASSERT_TRUE(waitFor([&] { return w.settleTimer().remainingTime() > 599000; }));
    EXPECT_FALSE(w.startButton().isEnabled());
}

TEST_F(Window, OneTimeModeAgainstCurVersion) {
    uiKeys["ProgramOneTime"] = "1";
    struct Case {
        const char* release;
        bool updated;
    };
    // The two releases are neighbours: 0x0100 counts as already updated and ends the window, while
    // 0x00FF, one less, leaves it open and ready to program.
    for (const Case c : {Case{"0x0100", true}, Case{"0x00FF", false}}) {
        SCOPED_TRACE(c.release);
        boxes.entries.clear();
        // The device runs in user mode under the product's own VID and PID, so the window can find
        // it and read its release. The string has to be set before open().
        simulate = std::string("ZT32A05:mode=user,user-vid=0x5EA1,user-pid=0x5423,user-release=") + c.release;
        CZT8A00_ISPDlg& w = open();
        EXPECT_EQ(w.ended(), c.updated);
        if (c.updated) {
            ASSERT_EQ(boxes.texts(), std::vector<QString>{"Firmware is already updated"});
            EXPECT_EQ(boxes.entries[0].caption, "Test Tool");
        } else {
            EXPECT_TRUE(boxes.entries.empty());
            EXPECT_TRUE(w.startButton().isEnabled());
            // The high byte is shown before the dot and the low byte after it as two hex digits:
            // 0x00FF becomes V0.FF.
            EXPECT_EQ(w.deviceVersionLabel().text(), "Device Ver : V0.FF");
        }
        dialog.reset();
    }
}

TEST_F(Window, GetDeviceInfoReadsTheRunningFirmwaresRevision) {
    simulate = "ZT32A05:mode=user,user-vid=0x5EA1,user-pid=0x5423,user-version=0x1234";
    CZT8A00_ISPDlg& w = open();
    w.OnBnClickedGetDeviceInfo();
    EXPECT_EQ(w.deviceInfoTexts(), (std::array<QString, 3>{"0x5EA1", "0x5423", "0x1234"}));
    device().unplug();
    w.OnBnClickedGetDeviceInfo();
    // The value-initialised array holds three empty strings: without a device the old values are
    // cleared, not left standing.
    EXPECT_EQ(w.deviceInfoTexts(), (std::array<QString, 3>{}));
}

TEST_F(Window, CloseSettingDecidesWhetherARunEndsTheWindow) {
    uiKeys["ProgramOneTime"] = "1";
    uiKeys["CurVersion"] = "0xFFFF";
    struct Case {
        int setting;
        bool afterSuccess, afterFailure;
    };
    // 0 ends the window after either result, 1 only after a success, 2 only after a failure and 3
    // after neither. Each setting is run with both results, which makes eight windows.
    for (const Case c : {Case{0, true, true}, Case{1, true, false}, Case{2, false, true}, Case{3, false, false}}) {
        for (const bool succeed : {true, false}) {
            SCOPED_TRACE(testing::Message() << "CloseSetting " << c.setting << (succeed ? " success" : " failure"));
            uiKeys["CloseSetting"] = std::to_string(c.setting);
            simulate = succeed ? "ZT32A05" : "ZT32A05:flip=0x10";
            CZT8A00_ISPDlg& w = open();
            runOnce();
            EXPECT_EQ(w.programMessage().text(), succeed ? "Update successfully" : "Update fail");
            EXPECT_EQ(w.ended(), succeed ? c.afterSuccess : c.afterFailure);
            EXPECT_FALSE(w.startButton().isEnabled()) << "one press in one-time mode";
            // The next round needs a new window, since the settings and the simulated device are
            // chosen before open().
            dialog.reset();
        }
    }
}

TEST_F(Window, TheXtalQuestionIsAskedOnTheUiThreadWhileTheWorkerWaits) {
    chip = "ZT8A01";
    firmwareFile = "fw.zt8";
    // The first 16 bytes are never sent to an 8-byte-family device: they stay erased.
    // The rest of the whole file is zero: an empty stamp, and a code option
    // with the X'tal bits clear.
    isp::test::Bytes data = isp::test::pattern(0x200, 3);
    std::fill(data.begin(), data.begin() + 16, 0xFF);
    data.resize(0x5000, 0x00);
    firmwareText = isp::test::makeZT8("ZT8A01", data);
    simulate = "ZT8A01:co6=0xFF";  // the file's code option has the X'tal bits clear
    boxes.yesAnswer = false;
    CZT8A00_ISPDlg& w = open();
    runOnce();
    ASSERT_EQ(boxes.entries.size(), 1u);
    EXPECT_EQ(boxes.entries[0].kind, "yesNo");
    EXPECT_EQ(boxes.entries[0].text, "X'tal setting in code option does not match!! Do you want to continue?");
    EXPECT_TRUE(boxes.entries[0].onUiThread);
    EXPECT_EQ(w.programMessage().text(), "Update fail");
}

TEST_F(Window, OnBatteryOkChecksAgainAndCancelEndsBeforeAnyDeviceIsTouched) {
    uiKeys["ACPowerCheck"] = "1";
    powerRoot = dir / "power";
    // The files follow the layout of Linux's power supply class: one folder per supply with its
    // type, and for mains an online value of 0 or 1.
    isp::test::writeFile(powerRoot / "AC" / "type", "Mains\n");
    isp::test::writeFile(powerRoot / "AC" / "online", "0\n");
    isp::test::writeFile(powerRoot / "BAT0" / "type", "Battery\n");
    // The first OK leads to another check, which still reads 0 and shows the second box. Cancel
    // there ends the window.
    boxes.okAnswers = {true, false};
    CZT8A00_ISPDlg& w = open();
    EXPECT_TRUE(w.ended());
    ASSERT_EQ(boxes.entries.size(), 2u);
    EXPECT_EQ(boxes.entries[1].kind, "okCancel");
    EXPECT_EQ(boxes.entries[1].text, "Please connect AC-adapter");
    EXPECT_EQ(boxes.entries[1].caption, "Test Tool");
    EXPECT_EQ(device().counters().transfers(), 0);
    EXPECT_EQ(w.deviceVersionLabel().text(), "Device Version :") << "no device check ran";
    dialog.reset();

    // The adapter plugged in while the box shows: OK goes on.
    boxes.entries.clear();
    boxes.okAnswers = {true};
    // The file changes while the box is open, so the check after OK reads 1 and start-up goes on
    // without a second box.
    boxes.onOkCancel = [&] { isp::test::writeFile(powerRoot / "AC" / "online", "1\n"); };
    CZT8A00_ISPDlg& again = open();
    EXPECT_FALSE(again.ended());
    EXPECT_EQ(boxes.entries.size(), 1u);
    EXPECT_TRUE(again.startButton().isEnabled());
}

TEST_F(Window, WithoutImagesTheWindowOpensAndStartShowsItsCaptionOnly) {
    skinImages = false;
    CZT8A00_ISPDlg& w = open();
    ASSERT_FALSE(w.ended());
    EXPECT_TRUE(boxes.entries.empty());
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(w.skin(i).empty());
    EXPECT_EQ(w.startButton().GetCaption(), "Start");
    EXPECT_EQ(w.startButton().windowText(), "Start") << "without an image the caption is the window text";
    EXPECT_EQ(w.geometry(), QRect(0, 0, 534, 294));
    // grab() renders the window, so the painting code is run without any image too.
    const QImage shot = w.grab().toImage();
    EXPECT_EQ(shot.size(), QSize(534, 294));
}

TEST_F(Window, RightClickOffersTheAboutBoxWithTheVersion) {
    CZT8A00_ISPDlg& w = open();
    w.show();
    // Queued before the event is sent, because sendEvent() may not return while the menu is open.
    // The timer then fires in the menu's own event loop.
    QTimer::singleShot(0, [&] {
        QWidget* menu = QApplication::activePopupWidget();
        // A failed ASSERT leaves only this lambda. The test itself then fails at the wait for the
        // box.
        ASSERT_NE(menu, nullptr);
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    // The context menu event is built by hand, with the same point in window and in screen
    // coordinates, and does not rely on a simulated right click producing one.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 280), w.mapToGlobal(QPoint(5, 280)));
    QApplication::sendEvent(&w, &event);
    ASSERT_TRUE(waitFor([&] { return !boxes.entries.empty(); }, 5000));
    EXPECT_EQ(boxes.entries[0].kind, "about");
    EXPECT_TRUE(boxes.entries[0].text.startsWith(w.versionText())) << boxes.entries[0].text.toStdString();
}

}  // namespace
}  // namespace isp::window::test
