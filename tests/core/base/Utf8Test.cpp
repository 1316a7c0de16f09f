// The one UTF-8 encoder: length boundaries and what is no character.
#include "core/base/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace isp {
namespace {

TEST(Utf8, EncodesEachLengthUpToItsBoundary) {
    struct Case {
        char32_t cp;
        std::string bytes;
    };
    // Each length is tried at its first and last value. For example, 0x20AC splits into the bits
    // 0010, 000010 and 101100, which give E2, 82 and AC. The zero character needs the count
    // constructor, since a plain literal would make an empty string.
    const Case cases[] = {
        {0x00, std::string(1, '\0')},
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xD7FF, "\xED\x9F\xBF"},
        {0xE000, "\xEE\x80\x80"},
        {0xFFFD, "\xEF\xBF\xBD"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        // No characters: lone surrogates and values past U+10FFFF.
        {0xD800, "\xEF\xBF\xBD"},
        {0xDFFF, "\xEF\xBF\xBD"},
        {0x110000, "\xEF\xBF\xBD"},
        {0xFFFFFFFF, "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        // The text already there must survive, which shows that the encoder appends and does not
        // overwrite.
        std::string out = "<";
        appendUtf8(out, c.cp);
        EXPECT_EQ(out, "<" + c.bytes) << "U+" << std::hex << static_cast<unsigned long>(c.cp);
    }
}

}  // namespace
}  // namespace isp
