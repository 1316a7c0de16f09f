// The user-mode get-version request, byte for byte, and the revision read
// from its reply.
#include "core/protocol/UserMode.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace isp::protocol {
namespace {

// Checks two conversions without any device: the fixed 64-byte request, whose first eight bytes
// carry the content, and the revision taken from the first two bytes of an eight-byte reply.
TEST(UserMode, GetVersionRequestIsTheSignatureThenOneThenZeros) {
    const auto request = userGetVersionRequest();
    ASSERT_EQ(request.size(), 64u);
    const std::array<std::uint8_t, 8> head{'Z', 'T', 'I', 'S', 'P', 'C', 'M', 0x01};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), request.begin()));
    EXPECT_TRUE(std::all_of(request.begin() + 8, request.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(UserMode, RevisionIsLittleEndianBytesZeroAndOne) {
    struct Case {
        std::array<std::uint8_t, 8> reply;
        std::uint16_t revision;
    };
    // In the first case 0x34 + 0x12 * 256 gives 0x1234, and the 0xFF bytes after them must not
    // leak in. The shorter lists leave the rest of the reply zero.
    for (const Case& c : {Case{{0x34, 0x12, 0xFF, 0xFF, 0, 0, 0, 0}, 0x1234}, Case{{0x07, 0x00}, 0x0007},
                          Case{{0x00, 0x01}, 0x0100}}) {
        EXPECT_EQ(userRevisionOf(c.reply), c.revision);
    }
}

}  // namespace
}  // namespace isp::protocol
