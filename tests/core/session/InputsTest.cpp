// What a user types, refused the same way by every program: the model name
// (letter case counts), VID/PID texts and a replacement boot command.
#include "core/session/Inputs.h"

#include <gtest/gtest.h>

namespace isp::session {
namespace {

TEST(Inputs, ChipModelsAreFoundByTheirExactName) {
    ASSERT_TRUE(chipRowOf("ZT32A05"));
    // The name must match exactly, so a text that differs only in letter case is refused, yet the
    // message still names the model it resembles.
    const Result<int> lower = chipRowOf("zt32a05");
    ASSERT_FALSE(lower);
    EXPECT_EQ(lower.error().code, ErrorCode::InvalidInput);
    EXPECT_EQ(lower.error().message, "unknown chip model: zt32a05; did you mean ZT32A05?");
    EXPECT_FALSE(chipRowOf(""));
}

TEST(Inputs, IdentityTexts) {
    struct Case {
        const char* vid;
        const char* pid;
        bool ok;
        // Separate from ok because success does not imply an identity: two empty texts are
        // accepted and give nullopt.
        std::optional<UsbIdentity> identity;
    };
    // Each text takes one to four hex digits in either case, with an optional 0x or 0X. "F"
    // becomes 0x000F, while "15EA1" is refused, not cut down to 16 bits.
    const Case cases[] = {
        {"", "", true, std::nullopt},
        {"5EA1", "7040", true, UsbIdentity{0x5EA1, 0x7040}},
        {"0x5ea1", "0X7040", true, UsbIdentity{0x5EA1, 0x7040}},
        {"1", "F", true, UsbIdentity{0x0001, 0x000F}},
        {"5EA1", "", false, std::nullopt},   // one without the other
        {"", "7040", false, std::nullopt},
        {"15EA1", "7040", false, std::nullopt},  // five digits
        {"5EAG", "7040", false, std::nullopt},
        {"0x", "7040", false, std::nullopt},
        {"-1", "7040", false, std::nullopt},
    };
    for (const Case& c : cases) {
        const Result<std::optional<UsbIdentity>> r = parseIdentity(c.vid, c.pid);
        // Stops the test at the first mismatch, so the branch below never compares a value that
        // should not exist.
        ASSERT_EQ(static_cast<bool>(r), c.ok) << c.vid << " " << c.pid;
        if (r) {
            EXPECT_EQ(*r, c.identity) << c.vid << " " << c.pid;
        } else {
            EXPECT_EQ(r.error().code, ErrorCode::InvalidInput);
        }
    }
}

TEST(Inputs, ABootCommandIsExactlySixteenHexDigits) {
    EXPECT_TRUE(isBootCommand("5A54495350434DCC"));
    EXPECT_TRUE(isBootCommand("5a54495350434dcc"));
    EXPECT_FALSE(isBootCommand("5A54495350434DC"));     // 15
    EXPECT_FALSE(isBootCommand("5A54495350434DCC0"));   // 17
    EXPECT_FALSE(isBootCommand("5A54495350434DCG"));
    // Sixteen characters with the prefix, so the length alone would pass; the "x" is what makes it
    // fail.
    EXPECT_FALSE(isBootCommand("0x5A54495350434D"));
    EXPECT_FALSE(isBootCommand(""));
}

}  // namespace
}  // namespace isp::session
