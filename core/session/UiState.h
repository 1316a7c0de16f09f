// The window's control-state byte `UiState`: which inputs a product's
// updater window enables, and the text of its phase label. The window keeps
// the byte and a saved copy; ApplyUiState turns the byte into the controls'
// states, which the window then pushes to its widgets.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace isp::session {

enum UiStateBits : std::uint8_t {
    UI_PHASE_MASK = 0x03,     // bits 0-1: the phase label's text
    UI_IMAGE_READY = 0x08,    // the rolling-code controls may be enabled
    UI_LOAD_FILE = 0x10,      // Load File enabled
    UI_PASSWORD = 0x20,       // password input enabled
    UI_DEVICE_RADIOS = 0x40,  // device-kind radios enabled
    UI_VID_PID = 0x80,        // VID and PID inputs enabled
};

// At start-up: phase "ISP Program"; Load File, password, radios and VID/PID
// enabled; no image ready.
inline constexpr std::uint8_t kInitialUiState = 0xF2;

// The phase label's texts, by phase 0..3.
inline constexpr std::string_view kPhaseTexts[4] = {"Chip Erasing", "Programming", "ISP Program", "Data Verifying"};

// What the window does with the two rolling-code controls.
enum class RollingControls { Disable, Enable, Leave };

struct UiControls {
    std::string_view phaseText;
    bool loadFile = false;
    bool password = false;
    bool deviceRadios = false;
    bool vidPid = false;
    // Image not ready: both disabled. Ready: both enabled when the rolling
    // code is on for the loaded file, otherwise left as they are.
    RollingControls rolling = RollingControls::Disable;

    bool operator==(const UiControls&) const = default;
};

// The controls' states for `state`; `rollingCode` is the window's
// rolling-code flag.
UiControls ApplyUiState(std::uint8_t state, bool rollingCode);

// The phase a stage notification shows: its value's low three bits 0..3;
// none for 4..7, which leave the phase label as it is.
std::optional<int> phaseOfStage(int value);

}  // namespace isp::session
