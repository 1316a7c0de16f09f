/*
 * Accepts only eight ASCII digits and packs them pairwise into bytes; the packing loop relies on
 * the earlier tests for its indexes and digit values.
 */
#include "core/engine/Password.h"

namespace isp {

Result<PackedPassword> CheckPassword(std::string_view text) {
    if (text.empty()) return fail(ErrorCode::InvalidInput, "Password should be entered!!");
    if (text.size() != 8) return fail(ErrorCode::InvalidInput, "Password should be 8 characters!!");
    for (char c : text) {
        if (c < '0' || c > '9') return fail(ErrorCode::InvalidInput, "Only 0 ~ 9 can be filled!!");
    }
    PackedPassword packed{};
    for (std::size_t k = 0; k < 4; ++k) {
        // The largest pair, 99, gives 9 * 16 + 9 = 153, so the cast loses nothing.
        packed[k] = static_cast<std::uint8_t>((text[2 * k] - '0') * 16 + (text[2 * k + 1] - '0'));
    }
    return packed;
}

}  // namespace isp
