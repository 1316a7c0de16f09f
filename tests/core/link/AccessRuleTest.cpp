/*
 * Checks the text of the udev rule that gives a logged-in user access to a hidraw device, along
 * with its file name and the file around it. The single rule line is pinned literally first, then
 * serves as the reference for the whole file.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/link/AccessRule.h"

namespace isp {
namespace {

// udev compares ATTRS{idVendor} and ATTRS{idProduct} with sysfs text, which
// is four lower-case hex digits: any other spelling never matches.
TEST(AccessRule, IdsAreWrittenAsSysfsSpellsThem) {
    // Letters turn lower-case and leading zeros stay: 0x0A0B becomes 0a0b.
    EXPECT_EQ(udevRuleLine(0x5EA1, 0x0A0B),
              "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"5ea1\", ATTRS{idProduct}==\"0a0b\", TAG+=\"uaccess\"");
    EXPECT_EQ(udevRuleFileName(0x0001, 0xFFFF), "60-isptool-0001-ffff.rules");
}

TEST(AccessRule, FileHoldsTheRuleAsItsOnlyActiveLine) {
    const std::string file = udevRuleFile(0x1234, 0xABCD, "the product \"Demo\"");
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.back(), '\n');
    std::string active;
    std::size_t start = 0;
    while (start < file.size()) {
        const std::size_t end = file.find('\n', start);
        const std::string line = file.substr(start, end - start);
        if (!line.empty() && line[0] != '#') {
            EXPECT_TRUE(active.empty()) << "second active line: " << line;
            active = line;
        }
        start = end + 1;
    }
    EXPECT_EQ(active, udevRuleLine(0x1234, 0xABCD));
    // The active line is the rule alone, so this path has to stand in a comment line.
    EXPECT_NE(file.find("/etc/udev/rules.d/60-isptool-1234-abcd.rules"), std::string::npos);
}

}  // namespace
}  // namespace isp
