// Conversions between the text encodings a product's files come in and the
// UTF-8 the core works with.
//
// Settings files may be UTF-16 (little- or big-endian, with a byte-order
// mark), UTF-8 (with or without a mark) or "ANSI": the Windows-1252 code page
// the products' files were written in. Embedded text items are UTF-16LE
// without a terminator. None of these functions fails: a byte sequence that
// does not decode becomes U+FFFD, a character the target cannot hold becomes
// "?".
#pragma once

#include "core/base/Text.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace isp::config {

// Strings are cut at this many UTF-16 units: the settings readers' buffers
// hold 260 wide characters including the terminator.
inline constexpr std::size_t kProfileStringMaxChars = 259;

enum class TextEncoding {
    Utf8,     // no byte-order mark
    Utf8Bom,  // EF BB BF
    Utf16Le,  // FF FE
    Utf16Be,  // FE FF
    Ansi,     // Windows-1252, no mark
};

// Decides the encoding of a file's bytes: by the byte-order mark, else UTF-8
// when the bytes are valid UTF-8, else ANSI. `bomLength` receives the size of
// the mark (0, 2 or 3).
TextEncoding detectEncoding(std::span<const std::uint8_t> bytes, std::size_t* bomLength);

// Whole-file conversions; the byte-order mark is neither expected on input
// nor added on output (see encodeText for that).
std::string decodeText(std::span<const std::uint8_t> bytes, TextEncoding encoding);
std::string encodeText(std::string_view utf8, TextEncoding encoding, bool withBom);

std::string utf16leToUtf8(std::span<const std::uint8_t> bytes);
std::string utf16beToUtf8(std::span<const std::uint8_t> bytes);
std::string utf8ToUtf16le(std::string_view utf8);
std::string cp1252ToUtf8(std::span<const std::uint8_t> bytes);
std::string utf8ToCp1252(std::string_view utf8);  // unmappable characters become '?'
bool isValidUtf8(std::span<const std::uint8_t> bytes);

// Text items and ZIP entry names: UTF-8 when valid, else Windows-1252.
std::string bytesToUtf8(std::span<const std::uint8_t> bytes);

// The first `maxUnits` UTF-16 units of `utf8`, never splitting a character
// (a character that would straddle the limit is left out).
std::string cutToUtf16Units(std::string_view utf8, std::size_t maxUnits = kProfileStringMaxChars);

// ASCII case folding; enough for section and key names, which are ASCII.

}  // namespace isp::config
