// The ISP password: 8 decimal digits as the user types them, packed into the
// 4 bytes the compare-password command carries.
//
// Packing: byte k = d(2k) * 16 + d(2k+1), k = 0..3 (packed BCD, first digit of
// each pair in the high nibble, pairs in order): "40719253" -> 40 71 92 53.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/base/Result.h"

namespace isp {

using PackedPassword = std::array<std::uint8_t, 4>;

inline constexpr std::string_view kWrongPasswordFormat = "Wrong Password Format!!";

// Checks and packs `text`. A refused text gives ErrorCode::InvalidInput with
// the message the user is shown: "Password should be entered!!" (empty),
// "Password should be 8 characters!!" (any other length than 8: the window's
// edit takes at most 8, a command line may give more) or "Only 0 ~ 9 can be
// filled!!" (a character outside '0'..'9'). A caller that shows it then
// shows kWrongPasswordFormat as well.
Result<PackedPassword> CheckPassword(std::string_view text);

}  // namespace isp
