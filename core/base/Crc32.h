// CRC-32 as ZIP and zlib compute it (reflected polynomial 0xEDB88320, all
// ones in and out). Computed here rather than taken from zlib so that a
// program reading its own items, or checking what it unpacked, need not
// load zlib for it.
#pragma once

#include <cstdint>
#include <span>

namespace isp {

// The CRC-32 of `data`. `crc` is the CRC of the bytes before it (0 for
// none), so a stream can be checked block by block:
// Crc32(b, Crc32(a)) == Crc32(a followed by b).
std::uint32_t Crc32(std::span<const std::uint8_t> data, std::uint32_t crc = 0);

}  // namespace isp
