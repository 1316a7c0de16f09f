// The values a user types, checked the one way every program checks them:
// the chip model, the VID and PID, the boot command.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Result.h"
#include "core/session/FindTargetDevice.h"

namespace isp::session {

// The chip table row of a model name, letter case counting. InvalidInput
// "unknown chip model: NAME" for a name the table does not know, with
// "; did you mean X?" when a model name is a letter or two away.
Result<int> chipRowOf(std::string_view model);

// The model name as the chip table spells it, for a name typed in any letter
// case; none when the table does not know it.
std::optional<std::string> canonicalChipName(std::string_view typed);

// The model names whose chip waits in its boot loader under `identity`.
std::vector<std::string> chipsWithBootLoader(UsbIdentity identity);

// The VID and PID, 1 to 4 hex digits each after an optional "0x": nothing
// when both texts are empty, InvalidInput when only one is given or either
// is not such a number.
Result<std::optional<UsbIdentity>> parseIdentity(std::string_view vid, std::string_view pid);

// A boot command replacing the built-in one is exactly 16 hex digits (the
// 8 bytes sent to the device's firmware).
bool isBootCommand(std::string_view text);

}  // namespace isp::session
