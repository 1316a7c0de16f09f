#include "core/session/Inputs.h"

#include <string>

#include "core/base/HexDigits.h"
#include "core/chips/ChipTable.h"

namespace isp::session {

Result<int> chipRowOf(std::string_view model) {
    if (const std::optional<int> row = findChipByName(model)) return *row;
    return fail(ErrorCode::InvalidInput, "unknown chip model: " + std::string(model));
}

Result<std::optional<UsbIdentity>> parseIdentity(std::string_view vid, std::string_view pid) {
    if (vid.empty() && pid.empty()) return std::optional<UsbIdentity>{};
    const auto v = hex::parse(vid, 4), p = hex::parse(pid, 4);
    if (!v || !p) return fail(ErrorCode::InvalidInput, "VID and PID go together and take 1 to 4 hex digits each");
    return std::optional<UsbIdentity>{UsbIdentity{static_cast<std::uint16_t>(*v), static_cast<std::uint16_t>(*p)}};
}

bool isBootCommand(std::string_view text) { return text.size() == 16 && hex::allDigits(text); }

}  // namespace isp::session
