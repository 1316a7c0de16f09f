// The values a user types, checked the one way every program checks them:
// the chip model, the VID and PID, the boot command.
#pragma once

#include <optional>
#include <string_view>

#include "core/base/Result.h"
#include "core/session/FindTargetDevice.h"

namespace isp::session {

// The chip table row of a model name, letter case counting. InvalidInput
// "unknown chip model: NAME" for a name the table does not know.
Result<int> chipRowOf(std::string_view model);

// The VID and PID, 1 to 4 hex digits each after an optional "0x": nothing
// when both texts are empty, InvalidInput when only one is given or either
// is not such a number.
Result<std::optional<UsbIdentity>> parseIdentity(std::string_view vid, std::string_view pid);

// A boot command replacing the built-in one is exactly 16 hex digits (the
// 8 bytes sent to the device's firmware).
bool isBootCommand(std::string_view text);

}  // namespace isp::session
