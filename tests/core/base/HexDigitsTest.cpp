// The one hex-digit reader every parser of the program goes through.
#include "core/base/HexDigits.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace isp {
namespace {

TEST(HexDigits, EveryByteHasTheValueOfItsDigitOrNone) {
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        int expected = -1;
        if (b >= '0' && b <= '9') expected = b - '0';
        if (b >= 'a' && b <= 'f') expected = b - 'a' + 10;
        if (b >= 'A' && b <= 'F') expected = b - 'A' + 10;
        EXPECT_EQ(hex::digitValue(c), expected) << "byte " << b;
        EXPECT_EQ(hex::isDigit(c), expected >= 0) << "byte " << b;
    }
}

TEST(HexDigits, AllDigits) {
    EXPECT_TRUE(hex::allDigits(""));
    EXPECT_TRUE(hex::allDigits("0123456789abcdefABCDEF"));
    EXPECT_FALSE(hex::allDigits("12 34"));
    EXPECT_FALSE(hex::allDigits("0x12"));
    EXPECT_FALSE(hex::allDigits(std::string("12\0" "3", 4)));
}

TEST(HexDigits, ParseRules) {
    struct Case {
        const char* text;
        int maxDigits;
        bool allowPrefix;
        std::optional<std::uint64_t> value;
    };
    const Case cases[] = {
        {"0", 16, true, 0},
        {"5ea1", 4, true, 0x5EA1},
        {"0x5EA1", 4, true, 0x5EA1},
        {"0X5ea1", 4, true, 0x5EA1},
        {"0x", 16, true, std::nullopt},          // a prefix alone is no number (and 'x' no digit)
        {"0x1", 16, false, std::nullopt},        // no prefix wanted: 'x' is a stray character
        {"", 16, true, std::nullopt},
        {"12345", 4, true, std::nullopt},        // too many digits
        {"0x12345", 4, true, std::nullopt},      // the prefix does not count, the digits do
        {"00001", 4, true, std::nullopt},        // leading zeros count as digits
        {"FFFFFFFFFFFFFFFF", 16, true, ~0ull},
        {"10000000000000000", 16, true, std::nullopt},
        {"1", 17, true, std::nullopt},           // more than 64 bits cannot be asked for
        {"12G4", 16, true, std::nullopt},
        {" 12", 16, true, std::nullopt},
        {"12 ", 16, true, std::nullopt},
        {"-1", 16, true, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex::parse(c.text, c.maxDigits, c.allowPrefix), c.value)
            << "\"" << c.text << "\" max " << c.maxDigits << (c.allowPrefix ? "" : " without prefix");
    }
}

TEST(HexDigits, UpperDigitTakesTheLowFourBits) {
    const std::string all = "0123456789ABCDEF";
    for (unsigned v = 0; v < 16; ++v) {
        EXPECT_EQ(hex::upperDigit(v), all[v]);
        EXPECT_EQ(hex::upperDigit(v + 0x10), all[v]);
        EXPECT_EQ(hex::digitValue(hex::upperDigit(v)), static_cast<int>(v));
    }
}

}  // namespace
}  // namespace isp
