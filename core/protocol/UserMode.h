// Vendor requests a device running its own firmware understands, as plain
// frames. (The boot command, the other user-mode request, is sent by the
// command layer, which also knows the rows that take another command byte.)
//
// Get version: 64 bytes, the 7-byte user-mode signature, then the request
// byte 0x01, then zeros; written as one feature report. The firmware answers
// with an 8-byte report whose bytes 0..1 are its revision, little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace isp::protocol {

inline constexpr std::size_t kUserRequestBytes = 64;
inline constexpr std::size_t kUserVersionReplyBytes = 8;

// The get-version request.
std::array<std::uint8_t, kUserRequestBytes> userGetVersionRequest();

// The revision a get-version reply carries: bytes 0..1, little-endian.
std::uint16_t userRevisionOf(std::span<const std::uint8_t, kUserVersionReplyBytes> reply);

}  // namespace isp::protocol
