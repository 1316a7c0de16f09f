// Firmware files made by hand: Intel HEX records and whole HEX files, ZT8
// files, and the byte patterns they carry.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/TempDir.h"

namespace isp::test {

// One Intel HEX record line ":LLAAAATT<data>CC\n", upper-case digits, with a
// correct checksum.
std::string hexRecord(std::uint8_t type, std::uint16_t address, const Bytes& data = {});
std::string hexData(std::uint16_t address, const Bytes& data);
std::string hexEnd();
std::string hexLinear(std::uint16_t upper);     // type 04: the upper 16 bits of the address
std::string hexSegment(std::uint16_t segment);  // type 02

// A whole HEX file: `data` at byte address `address`, 16 bytes a record, an
// extended linear address record wherever the upper 16 bits change (none for
// data below 64 KiB), then the end record.
std::string makeHex(const Bytes& data, std::uint32_t address = 0);

// A ZT8 file: the 256-byte header naming `chip`, then `data`.
std::string makeZT8(const std::string& chip, const Bytes& data);

// Four upper-case hex digits, as checksums are shown: 0x1A2 -> "01A2".
std::string hex4(std::uint16_t value);

// Bytes seed, seed + 7, seed + 14, ... (mod 256): a plain ramp.
Bytes pattern(std::size_t n, std::uint8_t seed);

// Deterministic pseudo-random bytes (xorshift), so failures reproduce.
Bytes patternBytes(std::size_t n, std::uint32_t seed = 0x12345678);

}  // namespace isp::test
