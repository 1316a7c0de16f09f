// Settings with a built-in value, kept in one place.
#pragma once

#include <string_view>

namespace isp::defaults {

// ISP password used when neither the user nor the product configuration
// gives one: 8 decimal digits, packed by CheckPassword into 4 bytes.
inline constexpr std::string_view kPassword = "40719253";

}  // namespace isp::defaults
