/*
 * Decides how the program reacts to a Start press, a finished run and a device change, and returns
 * each decision for the caller to carry out. Nothing is kept between calls: the initial-check flag
 * belongs to the caller and is cleared through a reference.
 */
#include "core/session/WindowRules.h"

#include "core/base/Text.h"
#include "core/product/UiSettings.h"
#include "core/session/DeviceTexts.h"

namespace isp::session {

StartPress pressStart(const config::UiSettings& ui, bool busy, std::string_view caption) {
    StartPress press;
    press.disableForGood = ui.deviceChangeCheck && ui.programOneTime;
    // Busy is tested first, so a press during a run is refused even when the caption already
    // matches the close text.
    if (busy) {
        press.action = StartPress::Action::Refuse;
    } else if (ui.showCloseButtonAfterProgram && equalsNoCase(caption, ui.closeButtonString)) {
        press.action = StartPress::Action::Close;
    }
    return press;
}

bool closesAfterRun(const config::UiSettings& ui, bool succeeded) {
    if (!ui.programOneTime) return false;
    switch (ui.closeSetting) {
        case 0: return true;
        case 1: return succeeded;
        case 2: return !succeeded;
        default: return false;
    }
}

DeviceChangeStep onDeviceChange(const config::UiSettings& ui, DeviceChange change, bool busy, bool& initialCheck) {
    // An ignored change leaves initialCheck set, so the first change that counts still gets the
    // immediate check.
    if (!ui.deviceChangeCheck || busy) return DeviceChangeStep::Ignore;
    if (initialCheck) {
        initialCheck = false;
        return DeviceChangeStep::CheckNow;
    }
    return change == DeviceChange::Arrival ? DeviceChangeStep::CheckLater : DeviceChangeStep::CheckNow;
}

bool firmwareAlreadyUpdated(std::uint16_t hidVersion, std::int32_t curVersion) {
    // Equal versions count as updated. A negative curVersion turns into a huge unsigned number (-1
    // becomes 0xFFFFFFFF), which no 16-bit version reaches.
    return static_cast<std::uint32_t>(hidVersion) >= static_cast<std::uint32_t>(curVersion);
}

DeviceCheckResult deviceCheckResult(const config::UiSettings& ui, const DeviceCheckInput& input) {
    DeviceCheckResult r;
    const std::string& name = ui.deviceVerLabel.name;
    if (!input.device) {
        r.start = DeviceCheckResult::StartButton::Disable;
        r.label = deviceVersionLabel(name, DevicePresence::None);
        return r;
    }
    const TargetDevice& device = *input.device;
    const std::uint16_t version = device.hidVersion;
    // The high byte is the stored version: 0x0312 gives 3.
    if (input.hasVersionList && !device.bootMode) r.storeVersion = version >> 8;
    if (ui.programOneTime) {
        if (firmwareAlreadyUpdated(version, ui.curVersion)) {
            r.start = DeviceCheckResult::StartButton::Disable;
            r.alreadyUpdated = !input.keepOpen;
            r.close = !input.keepOpen;
        } else if (!input.oneTimeUsed) {
            r.start = DeviceCheckResult::StartButton::Enable;
        }
    } else {
        r.start = DeviceCheckResult::StartButton::Enable;
    }
    if (!device.bootMode) r.label = deviceVersionLabel(name, DevicePresence::OwnFirmware, version);
    return r;
}

}  // namespace isp::session
