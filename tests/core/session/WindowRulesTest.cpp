// The updater window's decisions: UiState, the Start press, the closing
// rules, device changes and device checks.
#include <gtest/gtest.h>

#include "core/product/UiSettings.h"
#include "core/session/UiState.h"
#include "core/session/WindowRules.h"

namespace isp::session {
namespace {

using config::UiSettings;

// The table shows how the state byte is split: the low two bits choose the caption, bit 3 drives
// the rolling-code controls, and bits 4 to 7 are one flag each, in the field order of UiControls.
// 0xF2 is 1111 0010, so stage 2 gives "ISP Program", bit 3 is clear and all four flags are on.
TEST(UiState, ControlsOfEachBit) {
    struct Case {
        std::uint8_t state;
        // Makes a difference only while bit 3 is set: the first row has it on and still expects
        // Disable, because bit 3 of 0xF2 is clear.
        bool rollingCode;
        UiControls expected;
    };
    const Case cases[] = {
        // Start-up: "ISP Program", every input but the rolling-code ones.
        {0xF2, true, {"ISP Program", true, true, true, true, RollingControls::Disable}},
        // A run: everything off, "Chip Erasing".
        {0x00, true, {"Chip Erasing", false, false, false, false, RollingControls::Disable}},
        {0x01, false, {"Programming", false, false, false, false, RollingControls::Disable}},
        {0x03, false, {"Data Verifying", false, false, false, false, RollingControls::Disable}},
        // Bit 2 means nothing; each other bit drives its own control.
        {0x04, false, {"Chip Erasing", false, false, false, false, RollingControls::Disable}},
        {0x10, false, {"Chip Erasing", true, false, false, false, RollingControls::Disable}},
        {0x20, false, {"Chip Erasing", false, true, false, false, RollingControls::Disable}},
        {0x40, false, {"Chip Erasing", false, false, true, false, RollingControls::Disable}},
        {0x80, false, {"Chip Erasing", false, false, false, true, RollingControls::Disable}},
        // Image ready: enabled with the rolling code on, else left alone.
        {0x08, true, {"Chip Erasing", false, false, false, false, RollingControls::Enable}},
        {0x08, false, {"Chip Erasing", false, false, false, false, RollingControls::Leave}},
    };
    for (const Case& c : cases) {
        // The cast makes a failure message print a number; a std::uint8_t would be streamed as a
        // character.
        EXPECT_EQ(ApplyUiState(c.state, c.rollingCode), c.expected) << "state " << int(c.state);
    }
}

// Unlike the caption, which reads 0x04 as "Chip Erasing", the phase also depends on bit 2, so 4 to
// 7 give an empty optional and do not wrap to 0 to 3. For the larger values, 9 & 7 is 1 and gives
// phase 1, while 12 & 7 is 4 and gives none.
TEST(UiState, StageValuesFourToSevenShowNoPhase) {
    for (int v = 0; v < 4; ++v) EXPECT_EQ(phaseOfStage(v), v);
    for (int v = 4; v < 8; ++v) EXPECT_EQ(phaseOfStage(v), std::nullopt) << v;
    EXPECT_EQ(phaseOfStage(9), 1);   // only the low three bits count
    EXPECT_EQ(phaseOfStage(12), std::nullopt);
}

// disableForGood needs programOneTime and deviceChangeCheck together, and it is decided apart from
// the action: a busy press is refused and still sets it. The last two checks each drop one of the
// settings, to show that neither is enough alone.
TEST(StartPress, OneTimeModeDisablesOnEveryPressEvenARefusedOne) {
    UiSettings ui;
    ui.programOneTime = true;
    ui.deviceChangeCheck = true;
    EXPECT_TRUE(pressStart(ui, false, "Start").disableForGood);
    const StartPress busy = pressStart(ui, true, "Start");
    EXPECT_TRUE(busy.disableForGood);
    EXPECT_EQ(busy.action, StartPress::Action::Refuse);
    ui.deviceChangeCheck = false;
    EXPECT_FALSE(pressStart(ui, false, "Start").disableForGood);
    ui.deviceChangeCheck = true;
    ui.programOneTime = false;
    EXPECT_FALSE(pressStart(ui, false, "Start").disableForGood);
}

// A press closes the program when the button's caption equals closeButtonString, ignoring case,
// and showCloseButtonAfterProgram is set. With that setting off, the same caption starts a normal
// run.
TEST(StartPress, CloseCaptionEndsTheProgramOnlyWhenTheSettingSaysSo) {
    UiSettings ui;
    ui.closeButtonString = "Close";
    ui.showCloseButtonAfterProgram = true;
    EXPECT_EQ(pressStart(ui, false, "Start").action, StartPress::Action::Run);
    EXPECT_EQ(pressStart(ui, false, "Close").action, StartPress::Action::Close);
    EXPECT_EQ(pressStart(ui, false, "cLOSE").action, StartPress::Action::Close);
    EXPECT_EQ(pressStart(ui, true, "Close").action, StartPress::Action::Refuse);  // busy comes first
    ui.showCloseButtonAfterProgram = false;
    EXPECT_EQ(pressStart(ui, false, "Close").action, StartPress::Action::Run);
}

// closeSetting counts only in one-time mode: 0 closes after either result, 1 after success, 2
// after failure, and 3 or -1 after neither. Without one-time mode, the settings 0, 1 and 2 all
// leave the window open.
TEST(ClosingRules, CloseSettingTable) {
    struct Case {
        bool oneTime;
        int setting;
        bool afterSuccess, afterFailure;
    };
    const Case cases[] = {
        {true, 0, true, true},   {true, 1, true, false},   {true, 2, false, true},
        {true, 3, false, false}, {true, -1, false, false}, {false, 0, false, false},
        {false, 1, false, false}, {false, 2, false, false},
    };
    for (const Case& c : cases) {
        UiSettings ui;
        ui.programOneTime = c.oneTime;
        ui.closeSetting = c.setting;
        EXPECT_EQ(closesAfterRun(ui, true), c.afterSuccess) << c.oneTime << "/" << c.setting;
        EXPECT_EQ(closesAfterRun(ui, false), c.afterFailure) << c.oneTime << "/" << c.setting;
    }
}

TEST(DeviceChange, InitialCheckRunsAtOnceThenArrivalsWaitAndRemovalsDoNot) {
    UiSettings ui;
    // The call changes this flag: the first change that is acted on clears it, which is why the
    // same arrival gives CheckNow the first time and CheckLater the second.
    bool initial = true;
    EXPECT_EQ(onDeviceChange(ui, DeviceChange::Arrival, false, initial), DeviceChangeStep::CheckNow);
    EXPECT_FALSE(initial);
    EXPECT_EQ(onDeviceChange(ui, DeviceChange::Arrival, false, initial), DeviceChangeStep::CheckLater);
    EXPECT_EQ(onDeviceChange(ui, DeviceChange::Removal, false, initial), DeviceChangeStep::CheckNow);
    // Busy: ignored, and nothing is remembered for later.
    EXPECT_EQ(onDeviceChange(ui, DeviceChange::Removal, true, initial), DeviceChangeStep::Ignore);
    // With the check switched off, the change is ignored without using up the flag, so the initial
    // check is still pending afterwards.
    ui.deviceChangeCheck = false;
    initial = true;
    EXPECT_EQ(onDeviceChange(ui, DeviceChange::Arrival, false, initial), DeviceChangeStep::Ignore);
    EXPECT_TRUE(initial);
}

// A version equal to curVersion counts as updated: 0x0100 against 0x0100 disables Start and asks
// for both the box and the close. The label prints the high byte, a dot and the low byte as two
// hex digits, so 0x0100 becomes V1.00 and 0x00FF becomes V0.FF.
TEST(DeviceCheck, OneTimeModeAgainstCurVersion) {
    UiSettings ui;
    ui.programOneTime = true;
    ui.curVersion = 0x0100;
    ui.deviceVerLabel.name = "Device Ver";
    DeviceCheckInput in;
    in.device = TargetDevice{0x5EA1, 0x5423, false, "sim:1", 0x0100, {}};
    DeviceCheckResult r = deviceCheckResult(ui, in);
    EXPECT_EQ(r.start, DeviceCheckResult::StartButton::Disable);
    EXPECT_TRUE(r.alreadyUpdated);
    EXPECT_TRUE(r.close);
    EXPECT_EQ(r.label, "Device Ver : V1.00");

    in.device->hidVersion = 0x00FF;
    r = deviceCheckResult(ui, in);
    EXPECT_EQ(r.start, DeviceCheckResult::StartButton::Enable);
    EXPECT_FALSE(r.alreadyUpdated);
    EXPECT_EQ(r.label, "Device Ver : V0.FF");

    // Start stays as it is once pressed in one-time mode.
    in.oneTimeUsed = true;
    // 0x00FF is still below curVersion, so without oneTimeUsed this call would answer Enable, as
    // it did above.
    EXPECT_EQ(deviceCheckResult(ui, in).start, DeviceCheckResult::StartButton::Leave);

    // Asked to stay open: disabled, no box, no close.
    in.device->hidVersion = 0x0200;
    in.keepOpen = true;
    r = deviceCheckResult(ui, in);
    // oneTimeUsed is still set here, so an up-to-date device takes precedence over Leave.
    EXPECT_EQ(r.start, DeviceCheckResult::StartButton::Disable);
    EXPECT_FALSE(r.alreadyUpdated);
    EXPECT_FALSE(r.close);

    // The comparison is unsigned: a CurVersion above 0xFFFF is never reached.
    EXPECT_FALSE(firmwareAlreadyUpdated(0xFFFF, 0x10000));
    EXPECT_TRUE(firmwareAlreadyUpdated(0x0000, 0));
    // As an unsigned value -1 is far above the largest 16-bit version; a signed comparison would
    // answer true here.
    EXPECT_FALSE(firmwareAlreadyUpdated(0xFFFF, -1));
}

TEST(DeviceCheck, LabelAndStoredVersionByPresence) {
    UiSettings ui;
    ui.deviceVerLabel.name = "Ver";
    DeviceCheckInput in;
    in.hasVersionList = true;
    DeviceCheckResult r = deviceCheckResult(ui, in);
    EXPECT_EQ(r.start, DeviceCheckResult::StartButton::Disable);
    // With no device the label keeps its name and colon but shows no version, and there is nothing
    // to store.
    EXPECT_EQ(r.label, "Ver :");
    EXPECT_EQ(r.storeVersion, std::nullopt);

    in.device = TargetDevice{0x5EA1, 0x5423, false, "sim:1", 0x0312, {}};
    r = deviceCheckResult(ui, in);
    EXPECT_EQ(r.start, DeviceCheckResult::StartButton::Enable);
    // Only the high byte is stored: 0x0312 gives 3, while the label shows both bytes.
    EXPECT_EQ(r.storeVersion, 3);
    EXPECT_EQ(r.label, "Ver : V3.12");

    // In its boot loader: the search set " : NULL"; the stored version stays.
    in.device->bootMode = true;
    r = deviceCheckResult(ui, in);
    EXPECT_EQ(r.start, DeviceCheckResult::StartButton::Enable);
    EXPECT_EQ(r.storeVersion, std::nullopt);
    // An empty optional differs from an empty text: it asks for no change, so what the search has
    // already shown remains.
    EXPECT_EQ(r.label, std::nullopt);
}

}  // namespace
}  // namespace isp::session
