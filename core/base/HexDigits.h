// Hexadecimal digits, one implementation for every parser that reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace isp::hex {

// 0..15 for '0'..'9', 'a'..'f', 'A'..'F'; -1 for any other character.
constexpr int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr bool isDigit(char c) { return digitValue(c) >= 0; }

constexpr bool allDigits(std::string_view text) {
    for (char c : text)
        if (!isDigit(c)) return false;
    return true;
}

// The value of 1 to `maxDigits` hex digits, after an optional "0x" or "0X"
// when `allowPrefix`; nullopt for an empty text, too many digits or a
// character that is not a digit.
constexpr std::optional<std::uint64_t> parse(std::string_view text, int maxDigits = 16, bool allowPrefix = true) {
    if (allowPrefix && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    if (text.empty() || text.size() > static_cast<std::size_t>(maxDigits) || maxDigits > 16) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        const int d = digitValue(c);
        if (d < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(d);
    }
    return value;
}

// Upper-case digit of a value 0..15.
constexpr char upperDigit(unsigned value) { return "0123456789ABCDEF"[value & 0xF]; }

}  // namespace isp::hex
