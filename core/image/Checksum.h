// The two checksums the boot loaders report and the updater verifies against.
#pragma once

#include <cstddef>
#include <cstdint>

namespace isp {

// Sum of `length` bytes, each unsigned, modulo 65536. Zero length gives 0.
std::uint16_t ByteChecksum(const std::uint8_t* data, std::size_t length);

// Sum of the length/2 little-endian 16-bit words (data[2i] + 256 * data[2i+1])
// modulo 65536. An odd trailing byte is not read (sizes in the chip table are
// all even).
std::uint16_t WordChecksum(const std::uint8_t* data, std::size_t length);

}  // namespace isp
