// Firmware files and settings text for the configuration tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace isp::config::testing {

// Intel HEX text: `data` at byte address `address` (below 64 KiB unless an
// extended address record is wanted), 16 bytes a line, LF line ends.
inline std::string makeHex(const std::vector<std::uint8_t>& data, std::uint32_t address = 0) {
    std::string out;
    auto line = [&](std::uint8_t type, std::uint16_t addr, const std::uint8_t* bytes, std::size_t n) {
        char buf[16];
        std::uint8_t sum = static_cast<std::uint8_t>(n + (addr >> 8) + (addr & 0xFF) + type);
        std::snprintf(buf, sizeof buf, ":%02X%04X%02X", static_cast<unsigned>(n), addr, type);
        out += buf;
        for (std::size_t i = 0; i < n; ++i) {
            std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
            out += buf;
            sum = static_cast<std::uint8_t>(sum + bytes[i]);
        }
        std::snprintf(buf, sizeof buf, "%02X\n", static_cast<std::uint8_t>(0x100 - sum) & 0xFF);
        out += buf;
    };
    std::uint32_t upper = 0;
    for (std::size_t i = 0; i < data.size(); i += 16) {
        const std::uint32_t a = address + static_cast<std::uint32_t>(i);
        if ((a >> 16) != upper) {
            upper = a >> 16;
            const std::uint8_t ext[2] = {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)};
            line(4, 0, ext, 2);
        }
        line(0, static_cast<std::uint16_t>(a), data.data() + i, std::min<std::size_t>(16, data.size() - i));
    }
    line(1, 0, nullptr, 0);
    return out;
}

// A ZT8 file: 256-byte header naming `chip`, then `data`.
inline std::string makeZT8(const std::string& chip, const std::vector<std::uint8_t>& data) {
    std::string out(256, '\0');
    const std::string header = "ZT8 firmware for " + chip;
    out.replace(0, header.size(), header);
    out.append(data.begin(), data.end());
    return out;
}

inline std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7);
    return v;
}

}  // namespace isp::config::testing
