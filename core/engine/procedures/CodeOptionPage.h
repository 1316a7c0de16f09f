// The 512-byte code-option page that kind 8 bodies write to rows 8, 15 and
// 19 when the device's security bits allow it. Bytes 0x1F0..0x1FF are rebuilt
// from the device's code option and the image before each use; the rest is
// this updater's own page content: a USB HID device descriptor set for the
// boot-loader identity of row 8, then erased flash (0xFF).
#pragma once

#include <array>
#include <cstdint>

namespace isp {

inline constexpr std::size_t kCodeOptionPageBytes = 512;
inline constexpr std::size_t kCodeOptionPageRebuiltFrom = 0x1F0;

const std::array<std::uint8_t, kCodeOptionPageBytes>& codeOptionPageTemplate();

}  // namespace isp
