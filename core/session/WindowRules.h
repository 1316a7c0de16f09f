// The rules of a product's updater window that are decisions, not drawing:
// what a press of Start does, whether the window closes after a run, how a
// device arrival or removal is handled and what a device check leads to.
// The window applies the answers to its widgets; keeping them here lets
// them be checked without a display.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/Result.h"
#include "core/link/DeviceMonitor.h"
#include "core/session/FindTargetDevice.h"

namespace isp::config {
class UiSettings;
}

namespace isp::session {

// Box texts of the Start flow (caption "Error").
inline constexpr std::string_view kWrongPasswordText = "Wrong Password Format!!";

// --- Start ---------------------------------------------------------------

struct StartPress {
    // One-time mode with device checking: Start is disabled for good by
    // every press, also one that is refused next.
    bool disableForGood = false;
    enum class Action {
        Refuse,  // an update is running
        Close,   // Start shows the Close caption: the press ends the program
        Run,     // go on with the update
    } action = Action::Run;
};

// The first three steps of a press of Start. `caption` is the button's
// caption now; it means Close when it equals the Close caption, letter case
// ignored, and the settings turn the button into Close after a success.
StartPress pressStart(const config::UiSettings& ui, bool busy, std::string_view caption);

// --- End of a run ----------------------------------------------------------

// Whether the window closes itself after a run. Only in one-time mode;
// "CloseSetting" 0 closes after both results, 1 after a success, 2 after a
// failure, any other value never.
bool closesAfterRun(const config::UiSettings& ui, bool succeeded);

// --- Device arrival and removal ---------------------------------------------

// A window waits this long after a device arrival before it looks for its
// device, so that the device has settled (a restart into the boot loader
// shows as a removal and an arrival). A removal is looked at at once.
inline constexpr int kArrivalSettleMs = 3000;

enum class DeviceChangeStep {
    Ignore,       // device checking off, or an update running
    CheckNow,     // look for the device now
    CheckLater,   // look after kArrivalSettleMs (restarted by each arrival)
};

// What a device event leads to. `initialCheck` is the window's flag for the
// check at start-up, which runs without the wait; it is cleared here.
DeviceChangeStep onDeviceChange(const config::UiSettings& ui, DeviceChange change, bool busy, bool& initialCheck);

// In one-time mode a device whose HID version number is `hidVersion` is
// already updated when that is at least "CurVersion" (unsigned comparison).
bool firmwareAlreadyUpdated(std::uint16_t hidVersion, std::int32_t curVersion);

// What a device check found, and what the window keeps about earlier presses.
struct DeviceCheckInput {
    std::optional<TargetDevice> device;  // none: not found
    bool hasVersionList = false;         // the product's device-version list has entries
    bool oneTimeUsed = false;            // Start was pressed once in one-time mode
    bool keepOpen = false;               // the window was asked not to close when up to date
};

struct DeviceCheckResult {
    enum class StartButton { Enable, Disable, Leave } start = StartButton::Leave;
    // The device version to store for the device-version list (its HID
    // version's high byte); none: nothing to store.
    std::optional<std::int32_t> storeVersion;
    bool alreadyUpdated = false;  // show "ISPFWUpdatedMsg"
    bool close = false;           // ... and then end the program
    // The device-version label's new text; none: leave it (a boot loader's
    // label was set by the search itself).
    std::optional<std::string> label;
};

DeviceCheckResult deviceCheckResult(const config::UiSettings& ui, const DeviceCheckInput& input);

}  // namespace isp::session
