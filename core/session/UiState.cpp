/*
 * Decodes the state byte and stage values by masking bits, keeping no state of its own.
 */
#include "core/session/UiState.h"

namespace isp::session {

UiControls ApplyUiState(std::uint8_t state, bool rollingCode) {
    UiControls c;
    // The mask gives 0 to 3, so the index fits the four texts: 0xF2 gives 2, "ISP Program".
    c.phaseText = kPhaseTexts[state & UI_PHASE_MASK];
    c.loadFile = (state & UI_LOAD_FILE) != 0;
    c.password = (state & UI_PASSWORD) != 0;
    c.deviceRadios = (state & UI_DEVICE_RADIOS) != 0;
    c.vidPid = (state & UI_VID_PID) != 0;
    if ((state & UI_IMAGE_READY) == 0) {
        c.rolling = RollingControls::Disable;
    } else {
        c.rolling = rollingCode ? RollingControls::Enable : RollingControls::Leave;
    }
    return c;
}

std::optional<int> phaseOfStage(int value) {
    // Higher bits are dropped: 9 gives phase 1, while 6 gives none.
    const int phase = value & 7;
    if (phase > 3) return std::nullopt;
    return phase;
}

}  // namespace isp::session
