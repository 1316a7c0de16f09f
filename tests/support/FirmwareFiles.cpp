/*
 * Builds firmware file contents in memory and leaves writing them to the caller. hexRecord() does
 * the encoding and checksum for the data and address records, and makeHex() chains those into a
 * whole file closed by the fixed end record. The pattern functions supply repeatable payload
 * bytes.
 */
#include "tests/support/FirmwareFiles.h"

#include <algorithm>

#include "core/base/HexDigits.h"

namespace isp::test {

std::string hexRecord(std::uint8_t type, std::uint16_t address, const Bytes& data) {
    // The length field is one byte, so a record can describe at most 255 data bytes.
    Bytes bytes{static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(address >> 8),
                static_cast<std::uint8_t>(address), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (auto b : bytes) sum += b;
    // Makes all bytes of the record add up to 0 mod 256. hexLinear(1) sums 02 + 04 + 01 = 07, so
    // its checksum is F9; a sum of 0 gives 0x100, which the cast cuts to 00.
    bytes.push_back(static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
    std::string line = ":";
    for (auto b : bytes) {
        line += hex::upperDigit(b >> 4);
        line += hex::upperDigit(b);
    }
    return line + "\n";
}

std::string hexData(std::uint16_t address, const Bytes& data) { return hexRecord(0x00, address, data); }

std::string hexEnd() { return ":00000001FF\n"; }

std::string hexLinear(std::uint16_t upper) {
    return hexRecord(0x04, 0, {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)});
}

std::string hexSegment(std::uint16_t segment) {
    return hexRecord(0x02, 0, {static_cast<std::uint8_t>(segment >> 8), static_cast<std::uint8_t>(segment)});
}

std::string makeHex(const Bytes& data, std::uint32_t address) {
    std::string out;
    std::uint32_t upper = 0;
    for (std::size_t i = 0; i < data.size(); i += 16) {
        const std::uint32_t a = address + static_cast<std::uint32_t>(i);
        // With 32 bytes at 0xFFF0, the first record goes out at FFF0, then an address record with
        // 0001, then the second at 0000.
        if ((a >> 16) != upper) {
            upper = a >> 16;
            out += hexLinear(static_cast<std::uint16_t>(upper));
        }
        const auto begin = data.begin() + static_cast<std::ptrdiff_t>(i);
        const auto n = static_cast<std::ptrdiff_t>(std::min<std::size_t>(16, data.size() - i));
        out += hexData(static_cast<std::uint16_t>(a), Bytes(begin, begin + n));
    }
    return out + hexEnd();
}

std::string makeZT8(const std::string& chip, const Bytes& data) {
    // The name sits in a zero-filled block. The fixed text takes 17 characters, so a chip name of
    // up to 239 keeps the data at offset 256.
    std::string out(256, '\0');
    const std::string header = "ZT8 firmware for " + chip;
    out.replace(0, header.size(), header);
    out.append(data.begin(), data.end());
    return out;
}

std::string hex4(std::uint16_t value) {
    std::string out;
    // Walks from the top digit down. Higher digits stay in the shifted value, so this relies on
    // upperDigit using the low four bits: 0x1A2 >> 4 is 0x1A, shown as A.
    for (int shift = 12; shift >= 0; shift -= 4) out += hex::upperDigit(static_cast<unsigned>(value >> shift));
    return out;
}

Bytes pattern(std::size_t n, std::uint8_t seed) {
    Bytes v(n);
    // The cast wraps the ramp: seed 250 gives 250, then 1.
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7);
    return v;
}

Bytes patternBytes(std::size_t n, std::uint32_t seed) {
    Bytes out(n);
    // Xorshift never leaves a zero state, so seed 0 is run as 1 and both give the same bytes.
    std::uint32_t x = seed ? seed : 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return out;
}

}  // namespace isp::test
