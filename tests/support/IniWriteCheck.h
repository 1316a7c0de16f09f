// The settings writer's promise, as one check shared by the tests and the
// fuzz target: after writing key K = V, K reads V, every other key reads as
// before, and every byte outside K's value is unchanged. A refused write
// changes nothing at all.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "core/base/Text.h"
#include "core/files/IniFile.h"

namespace isp::test {

// Empty when the promise holds for writing `value` to `key` of `section` in
// a file of `before`'s bytes; else what broke. `written` (optional) tells
// whether the writer accepted the value.
inline std::string checkIniWrite(std::string_view before, std::string_view section, std::string_view key,
                                 std::string_view value, bool* written = nullptr) {
    using config::IniFile;
    IniFile ini = IniFile::fromBytes(before);
    const auto keys = ini.keys();
    const auto oldValue = ini.valueBytes(section, key);
    const Status set = ini.setString(section, key, value);
    if (written) *written = static_cast<bool>(set);
    const std::string after = ini.toBytes();
    if (!set) return after == before ? std::string() : "a refused write changed the bytes";

    const IniFile reread = IniFile::fromBytes(after);
    if (reread.rawValue(section, key) != std::optional<std::string>(std::string(value))) {
        return "the key does not read back as written";
    }
    const IniFile original = IniFile::fromBytes(before);
    for (const auto& [s, k] : keys) {
        if (equalsNoCase(s, section) && equalsNoCase(k, key)) continue;
        if (reread.rawValue(s, k) != original.rawValue(s, k)) return "[" + s + "] " + k + " changed";
    }

    // Bytes: a changed value replaces its own bytes only; a new key or
    // section is one insertion.
    if (oldValue) {
        const auto [offset, length] = *oldValue;
        const std::string_view tail = before.substr(offset + length);
        if (after.size() < offset + tail.size() || after.compare(0, offset, before, 0, offset) != 0 ||
            std::string_view(after).substr(after.size() - tail.size()) != tail) {
            return "bytes outside the value changed";
        }
        return {};
    }
    const std::size_t limit = std::min(before.size(), after.size());
    std::size_t prefix = 0;
    while (prefix < limit && before[prefix] == after[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < limit - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) ++suffix;
    if (prefix + suffix < before.size()) return "adding the key changed bytes that were there";
    return {};
}

}  // namespace isp::test
