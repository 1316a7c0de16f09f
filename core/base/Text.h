// Small text helpers every layer needs, written once. Letter case here is
// ASCII letter case: settings keys, file extensions, product strings and
// firmware types are compared the way the updater has always compared them,
// whatever the locale.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace isp {

constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

constexpr bool endsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && equalsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

inline std::string toLowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = asciiLower(c);
    return out;
}

// "5EA1:7040": a USB identity as every message writes it.
inline std::string usbIdText(std::uint16_t vid, std::uint16_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", vid, pid);
    return text;
}

}  // namespace isp
