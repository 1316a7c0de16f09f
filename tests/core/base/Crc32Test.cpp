#include "core/base/Crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace isp {
namespace {

std::span<const std::uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The check values of the usual test strings, and lengths around the
// eight-byte steps.
TEST(Crc32, GivesTheStandardValues) {
    const struct {
        std::string data;
        std::uint32_t crc;
    } cases[] = {
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const auto& c : cases) EXPECT_EQ(Crc32(bytesOf(c.data)), c.crc) << '"' << c.data << '"';
}

// What the unzipper relies on: a stream checked block by block gives the
// CRC of the whole, wherever the blocks split it.
TEST(Crc32, ContinuesAcrossBlocks) {
    std::string data;
    for (int i = 0; i < 100; ++i) data += static_cast<char>(i * 37 + 11);
    const std::uint32_t whole = Crc32(bytesOf(data));
    for (std::size_t split = 0; split <= data.size(); ++split) {
        const std::span<const std::uint8_t> all = bytesOf(data);
        EXPECT_EQ(Crc32(all.subspan(split), Crc32(all.first(split))), whole) << split;
    }
}

}  // namespace
}  // namespace isp
