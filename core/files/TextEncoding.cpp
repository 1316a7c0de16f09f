/*
 * Converts text between UTF-8, the form used in memory, and the UTF-16 and Windows-1252 bytes
 * found in files, and guesses which of them a file uses. Reading UTF-8 rests on nextUtf8(), which
 * decodes one character and reports its length; validation, encoding and cutting loop over it, so
 * they agree on what is valid. detectEncoding() comes first and gives the length of the mark, the
 * caller strips that mark, and decodeText() or encodeText() then picks the conversion. No state is
 * kept between calls.
 */
#include "core/files/TextEncoding.h"

#include <array>

#include "core/base/Utf8.h"

namespace isp::config {

namespace {

// Stands in for whatever cannot be decoded: bad UTF-8, lone surrogates and undefined Windows-1252
// bytes.
constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252 bytes 0x80..0x9F; 0 marks the five undefined bytes.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Decodes one character at `pos`; sets `length` to the bytes it took (at
// least 1). Returns U+FFFD for an invalid or truncated sequence, with
// `valid` false.
char32_t nextUtf8(std::span<const std::uint8_t> s, std::size_t pos, std::size_t& length, bool& valid) {
    // The caller must pass a `pos` below s.size().
    const std::uint8_t b0 = s[pos];
    valid = false;
    // Set ahead of the checks so that each failure moves on by a single byte and the following
    // bytes are tried afresh: E2 82 41 gives U+FFFD twice and then 'A'.
    length = 1;
    if (b0 < 0x80) {
        valid = true;
        return b0;
    }
    std::size_t need;
    char32_t cp;
    // C0 and C1 are left out because they could only start overlong forms. Below, bytes above F4
    // are left out because they would lead past U+10FFFF, and 80 to BF because they only continue
    // a character.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
    } else {
        return kReplacement;
    }
    if (pos + need >= s.size()) return kReplacement;  // truncated at the end
    for (std::size_t i = 1; i <= need; ++i) {
        const std::uint8_t b = s[pos + i];
        if ((b & 0xC0) != 0x80) return kReplacement;
        // Each following byte adds six bits: E2 82 AC starts with 2, becomes 0x82 and ends as
        // 0x20AC, the euro sign.
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are invalid.
    if ((need == 2 && cp < 0x800) || (need == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
        // E0 80 AF, for example, would come out as 0x2F, a '/' in three bytes where one is the
        // only valid form.
        return kReplacement;
    }
    length = need + 1;
    valid = true;
    return cp;
}

std::span<const std::uint8_t> asBytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Calls fn with the character, its byte position and its byte length. Invalid bytes arrive as
// U+FFFD with length 1, and fn has no way to end the loop early.
template <typename Fn>
void forEachCodePoint(std::string_view utf8, Fn&& fn) {
    const auto bytes = asBytes(utf8);
    for (std::size_t pos = 0; pos < bytes.size();) {
        std::size_t length;
        bool valid;
        const char32_t cp = nextUtf8(bytes, pos, length, valid);
        fn(cp, pos, length);
        pos += length;
    }
}

std::string utf16ToUtf8(std::span<const std::uint8_t> bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size() / 2);
    const std::size_t units = bytes.size() / 2;  // an odd trailing byte is no character
    auto unitAt = [&](std::size_t i) -> char16_t {
        const std::uint8_t a = bytes[2 * i], b = bytes[2 * i + 1];
        return bigEndian ? static_cast<char16_t>((a << 8) | b) : static_cast<char16_t>((b << 8) | a);
    };
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t u = unitAt(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char16_t low = unitAt(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                appendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
                // Skips the low half, which the loop would otherwise see as a lone surrogate.
                ++i;
                continue;
            }
        }
        // A high surrogate without its partner is replaced alone; the unit after it is still read
        // in its own right.
        appendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
    }
    return out;
}

std::string utf8ToUtf16(std::string_view utf8, bool bigEndian) {
    std::string out;
    out.reserve(utf8.size() * 2);
    auto put = [&](char16_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        if (bigEndian) {
            out.push_back(hi);
            out.push_back(lo);
        } else {
            out.push_back(lo);
            out.push_back(hi);
        }
    };
    forEachCodePoint(utf8, [&](char32_t cp, std::size_t, std::size_t) {
        if (cp >= 0x10000) {
            // The reverse of the pairing above: 0x1F600 leaves 0xF600, whose upper bits 0x3D and
            // lower ten bits 0x200 give D83D DE00.
            cp -= 0x10000;
            put(static_cast<char16_t>(0xD800 + (cp >> 10)));
            put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            // Cannot write a lone surrogate, since nextUtf8() rejects those code points.
            put(static_cast<char16_t>(cp));
        }
    });
    return out;
}

}  // namespace

// Empty input and plain ASCII count as valid, so detectEncoding() reports an empty file as Utf8.
bool isValidUtf8(std::span<const std::uint8_t> bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        std::size_t length;
        bool valid;
        nextUtf8(bytes, pos, length, valid);
        if (!valid) return false;
        pos += length;
    }
    return true;
}

// Marks are tested before the content, because EF BB BF is itself valid UTF-8 and would otherwise
// pass as text. UTF-16 without a mark is not recognized and ends up as Utf8 or Ansi.
TextEncoding detectEncoding(std::span<const std::uint8_t> bytes, std::size_t* bomLength) {
    std::size_t bom = 0;
    TextEncoding encoding;
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        encoding = TextEncoding::Utf16Le;
        bom = 2;
    } else if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        encoding = TextEncoding::Utf16Be;
        bom = 2;
    } else if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        encoding = TextEncoding::Utf8Bom;
        bom = 3;
    } else {
        encoding = isValidUtf8(bytes) ? TextEncoding::Utf8 : TextEncoding::Ansi;
    }
    if (bomLength) *bomLength = bom;
    return encoding;
}

std::string utf16leToUtf8(std::span<const std::uint8_t> bytes) { return utf16ToUtf8(bytes, false); }
std::string utf16beToUtf8(std::span<const std::uint8_t> bytes) { return utf16ToUtf8(bytes, true); }
std::string utf8ToUtf16le(std::string_view utf8) { return utf8ToUtf16(utf8, false); }

std::string cp1252ToUtf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const std::uint8_t b : bytes) {
        if (b >= 0x80 && b <= 0x9F) {
            const char16_t u = kCp1252High[b - 0x80];
            appendUtf8(out, u ? u : kReplacement);
        } else {
            // Outside 80 to 9F a Windows-1252 byte equals its code point.
            appendUtf8(out, b);
        }
    }
    return out;
}

// Lossy: a character without a byte becomes one '?', so a caller that needs exact text has to
// convert back and compare, as IniFile::encode() does.
std::string utf8ToCp1252(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    forEachCodePoint(utf8, [&](char32_t cp, std::size_t, std::size_t) {
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out.push_back(static_cast<char>(cp));
            return;
        }
        for (std::size_t i = 0; i < kCp1252High.size(); ++i) {
            if (kCp1252High[i] != 0 && kCp1252High[i] == cp) {
                // The table index gives the byte: U+2122 stands at index 25, so it becomes 0x99.
                out.push_back(static_cast<char>(0x80 + i));
                return;
            }
        }
        out.push_back('?');
    });
    return out;
}

// Decides for the whole span at once, so one invalid byte makes all of it Windows-1252: C3 A9
// gives "é", while C3 A9 E9 gives "Ã©é".
std::string bytesToUtf8(std::span<const std::uint8_t> bytes) {
    if (isValidUtf8(bytes)) return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return cp1252ToUtf8(bytes);
}

// Expects the bytes after the mark; a mark left in would come out as the character U+FEFF.
std::string decodeText(std::span<const std::uint8_t> bytes, TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Utf16Le:
            return utf16leToUtf8(bytes);
        case TextEncoding::Utf16Be:
            return utf16beToUtf8(bytes);
        case TextEncoding::Ansi:
            return cp1252ToUtf8(bytes);
        case TextEncoding::Utf8:
        case TextEncoding::Utf8Bom:
            break;
    }
    // Valid UTF-8 passes unchanged; stray invalid bytes become U+FFFD.
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        std::size_t length;
        bool valid;
        const char32_t cp = nextUtf8(bytes, pos, length, valid);
        if (valid) {
            out.append(reinterpret_cast<const char*>(bytes.data() + pos), length);
        } else {
            appendUtf8(out, cp);
        }
        pos += length;
    }
    return out;
}

// withBom has no effect for Ansi and Utf8. The UTF-8 forms copy the input unchecked, while the
// other conversions replace invalid bytes, so a caller that must not pass on bad text checks it
// first.
std::string encodeText(std::string_view utf8, TextEncoding encoding, bool withBom) {
    switch (encoding) {
        case TextEncoding::Utf16Le:
            return (withBom ? std::string("\xFF\xFE") : std::string()) + utf8ToUtf16(utf8, false);
        case TextEncoding::Utf16Be:
            return (withBom ? std::string("\xFE\xFF") : std::string()) + utf8ToUtf16(utf8, true);
        case TextEncoding::Ansi:
            return utf8ToCp1252(utf8);
        case TextEncoding::Utf8Bom:
            return (withBom ? std::string("\xEF\xBB\xBF") : std::string()) + std::string(utf8);
        case TextEncoding::Utf8:
            break;
    }
    return std::string(utf8);
}

std::string cutToUtf16Units(std::string_view utf8, std::size_t maxUnits) {
    std::size_t units = 0;
    std::size_t end = utf8.size();
    // Needed because the loop runs on after the cut. With maxUnits 3, "ab" followed by U+1F600 and
    // "cd" stops at byte 2, as the pair would make 4 units; without the flag, "c" would still fit
    // and "d" would move the cut past the dropped character.
    bool stopped = false;
    forEachCodePoint(utf8, [&](char32_t cp, std::size_t pos, std::size_t) {
        if (stopped) return;
        const std::size_t n = cp >= 0x10000 ? 2 : 1;
        if (units + n > maxUnits) {
            end = pos;
            stopped = true;
            return;
        }
        units += n;
    });
    return std::string(utf8.substr(0, end));
}

}  // namespace isp::config
