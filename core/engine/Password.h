// The ISP password: 8 decimal digits as the user types them, packed into the
// 4 bytes the compare-password command carries.
//
// Packing: byte k = d(2k) * 16 + d(2k+1), k = 0..3 (packed BCD, first digit of
// each pair in the high nibble, pairs in order): "40719253" -> 40 71 92 53.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace isp {

struct PasswordCheck {
    bool ok = false;
    // Why the text was refused, empty when ok: "Password should be entered!!",
    // "Password should be 8 characters!!" or "Only 0 ~ 9 can be filled!!".
    // A caller that shows it then shows kWrongPasswordFormat as well.
    std::string_view message;
    std::array<std::uint8_t, 4> packed{};  // valid only when ok
};

inline constexpr std::string_view kWrongPasswordFormat = "Wrong Password Format!!";

// Checks and packs `text`. Empty -> refused; any length other than 8
// (the window's edit takes at most 8, a command line may give more) ->
// refused; a character outside '0'..'9' -> refused.
PasswordCheck CheckPassword(std::string_view text);

}  // namespace isp
