/*
 * Builds JSON text by appending to a string, with no tree in between. The typed add overloads turn
 * a value into JSON and hand it to raw, which places the commas; keys and string values pass
 * through jsonString, which copies or escapes them piece by piece. Nothing checks for a repeated
 * key, so callers must not add one twice.
 */
#include "apps/cli/Json.h"

#include <cmath>
#include <cstdio>

namespace isp::cli {

namespace {

// Length of the valid UTF-8 sequence at `i`, 0 when the byte there does not
// start one (overlong forms, surrogates and values past U+10FFFF are invalid).
std::size_t utf8Length(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    // C0 and C1 could only start overlong forms, so two-byte sequences begin at C2. E2 82 AC gives
    // n = 3 and builds 0x2, 0x82, then 0x20AC.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4, cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid, and this check keeps the loop below
    // from reading past it.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // The lead byte alone can't rule these out: E0 80 80 decodes to 0, and F4 90 80 80 to
    // 0x110000.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

}  // namespace

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t n = utf8Length(text, i);
            if (n == 0) {
                out += "\\ufffd";
                // Only one byte is skipped, so a cut-off E2 82 becomes two replacement characters
                // and a valid character right after a bad byte is kept.
                ++i;
            } else {
                out.append(text.substr(i, n));
                i += n;
            }
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    return out + "\"";
}

// The key is escaped but the value is inserted unchanged, so a malformed one spoils the whole
// object.
JsonObject& JsonObject::raw(std::string_view key, std::string_view json) {
    if (!body_.empty()) body_ += ",";
    body_ += jsonString(key);
    body_ += ":";
    body_ += json;
    return *this;
}

JsonObject& JsonObject::add(std::string_view key, std::string_view value) { return raw(key, jsonString(value)); }

JsonObject& JsonObject::add(std::string_view key, long long value) { return raw(key, std::to_string(value)); }

JsonObject& JsonObject::add(std::string_view key, double value) {
    // JSON has no notation for NaN or infinity, so these become null.
    if (!std::isfinite(value)) return addNull(key);
    // Room for the largest double in fixed notation (309 digits, a sign and
    // ".000"): a shorter buffer would cut the number and leave "123." behind.
    char text[320];
    std::snprintf(text, sizeof text, "%.3f", value);
    return raw(key, text);
}

JsonObject& JsonObject::add(std::string_view key, bool value) { return raw(key, value ? "true" : "false"); }

JsonObject& JsonObject::add(std::string_view key, const JsonArray& value) { return raw(key, value.str()); }

JsonArray& JsonArray::raw(std::string_view json) {
    if (!body_.empty()) body_ += ",";
    body_ += json;
    return *this;
}

}  // namespace isp::cli
