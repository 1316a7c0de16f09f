// One HEX line through the record parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/base/HexDigits.h"
#include "core/image/HexRecord.h"
#include "tests/support/FirmwareFiles.h"

namespace isp {
namespace {

using test::Bytes;
using test::hexRecord;

struct RecordCase {
    const char* name;
    std::string line;
    std::uint32_t baseBefore;
    HexParseStatus status;
    HexRecordKind kind;
    std::uint64_t address;  // data records only
    Bytes data;             // data records only
    std::uint32_t baseAfter;
};

TEST(ParseHexRecord, Table) {
    using S = HexParseStatus;
    using K = HexRecordKind;
    const Bytes max(HexRecord::kMaxDataBytes, 0x5A);
    const std::vector<RecordCase> cases = {
        {"data", ":0300300002337A1E\n", 0, S::Ok, K::Data, 0x30, {0x02, 0x33, 0x7A}, 0},
        {"lower-case digits", ":0300300002337a1e\n", 0, S::Ok, K::Data, 0x30, {0x02, 0x33, 0x7A}, 0},
        {"first character not examined", "X0300300002337A1E\n", 0, S::Ok, K::Data, 0x30, {0x02, 0x33, 0x7A}, 0},
        {"data at base + AAAA", ":0300300002337A1E\n", 0x10000, S::Ok, K::Data, 0x10030, {0x02, 0x33, 0x7A},
         0x10000},
        {"address not reduced to 32 bits", hexRecord(0, 0x0020, {1}), 0xFFFFFFF0, S::Ok, K::Data, 0x100000010ull,
         {1}, 0xFFFFFFF0},
        {"a lone LF is an empty data record", "\n", 7, S::Ok, K::Data, 7, {}, 7},
        {"CC found by LL, rest ignored", ":0100000055AAFFFF\n", 0, S::Ok, K::Data, 0, {0x55}, 0},
        {"a line ending before its CC is short", ":01000000FF\n", 0, S::Short, K::Other, 0, {}, 0},
        // Four bytes claimed, three given: with the missing digits read as 0
        // it would sum right and store 01 02 F9 00.
        {"a damaged line that would still sum right is short", ":040000000102F9\n", 0, S::Short, K::Other, 0, {},
         0},
        {"a short line is short, not a checksum fault", ":02000000\n", 0, S::Short, K::Other, 0, {}, 0},
        {"a lone first character is short", ":\n", 0, S::Short, K::Other, 0, {}, 0},
        {"a non-hex character is no digit", ":01000000G0FF\n", 0, S::Short, K::Other, 0, {}, 0},
        {"largest record a line holds", hexRecord(0, 0x1000, max), 0, S::Ok, K::Data, 0x1000, max, 0},
        {"checksum fault", ":0300300002337A1F\n", 0, S::ChecksumFault, K::Other, 0, {}, 0},
        {"LL beyond the digit buffer", ":7C000000\n", 0, S::TooLong, K::Other, 0, {}, 0},
        {"LL 0xFF", hexRecord(0, 0, Bytes(255, 0)), 0, S::TooLong, K::Other, 0, {}, 0},
        {"end of file", ":00000001FF\n", 0x10000, S::Ok, K::EndOfFile, 0, {}, 0x10000},
        {"extended linear", ":020000040001F9\n", 0x12345, S::Ok, K::ExtendedLinearAddress, 0, {}, 0x10000},
        {"extended linear adds AAAA", hexRecord(4, 0x0010, {0x00, 0x02}), 0, S::Ok, K::ExtendedLinearAddress, 0, {},
         0x20010},
        {"bad extended linear leaves the base", ":020000040001F8\n", 0x30000, S::ChecksumFault, K::Other, 0, {},
         0x30000},
        {"extended segment: base = segment x 16", hexRecord(2, 0, {0x10, 0x00}), 0x30000, S::Ok,
         K::ExtendedSegmentAddress, 0, {}, 0x10000},
        {"extended segment ignores AAAA", hexRecord(2, 0x0010, {0x01, 0x23}), 0x30000, S::Ok,
         K::ExtendedSegmentAddress, 0, {}, 0x1230},
        {"bad extended segment leaves the base", ":020000021000ED\n", 0x30000, S::ChecksumFault, K::Other, 0, {},
         0x30000},
        {"start segment ignored", hexRecord(3, 0, {0, 0, 1, 0}), 0x30000, S::Ok, K::Other, 0, {}, 0x30000},
        {"start linear ignored", hexRecord(5, 0, {0, 0, 1, 0}), 0x30000, S::Ok, K::StartLinearAddress, 0, {},
         0x30000},
        {"unknown type ignored", hexRecord(0x10, 0x1234, {9}), 0, S::Ok, K::Other, 0, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t base = c.baseBefore;
        const HexRecord record = ParseHexRecord(c.line, base);
        EXPECT_EQ(record.status, c.status);
        EXPECT_EQ(base, c.baseAfter);
        if (c.status != S::Ok) continue;
        EXPECT_EQ(record.kind, c.kind);
        if (c.kind == K::Data) {
            EXPECT_EQ(record.address, c.address);
            ASSERT_EQ(record.count, c.data.size());
            EXPECT_EQ(Bytes(record.data.begin(), record.data.begin() + static_cast<std::ptrdiff_t>(record.count)),
                      c.data);
        } else {
            EXPECT_EQ(record.count, 0u);
        }
    }
}

// Every LL that needs more than the 256 digits is refused before any digit
// past the line is used; up to 123 data bytes are read.
TEST(ParseHexRecord, DigitBufferLimitForEveryLength) {
    for (int ll = 0; ll <= 255; ++ll) {
        SCOPED_TRACE(ll);
        const std::string line = hexRecord(0, 0, Bytes(static_cast<std::size_t>(ll), 0xA5));
        std::uint32_t base = 0;
        const HexRecord record = ParseHexRecord(line, base);
        if (ll <= 123) {
            EXPECT_EQ(record.status, HexParseStatus::Ok);
            EXPECT_EQ(record.count, static_cast<std::size_t>(ll));
        } else {
            EXPECT_EQ(record.status, HexParseStatus::TooLong);
        }
    }
}

// Every character value at every place among the data digits of a 16-byte
// record (the digits are decoded sixteen at a time where the processor
// allows), the check byte made to fit as if the character were a 0 digit: a
// hex digit of either case gives its value; anything else ends the record's
// digits there, so the line is refused whatever its sum.
TEST(ParseHexRecord, EveryCharacterAtEveryDataDigit) {
    for (int c = 0; c < 256; ++c) {
        for (std::size_t at = 0; at < 32; ++at) {
            std::string digits;
            for (std::size_t i = 0; i < 32; ++i) digits += "0123456789ABCDEFabcdef"[(i * 7 + 3) % 22];
            digits[at] = static_cast<char>(c);
            const auto value = [](char d) { return std::max(hex::digitValue(d), 0); };
            Bytes expected(16);
            unsigned sum = 0x10;  // LL; address 0000, type 00
            for (std::size_t i = 0; i < 16; ++i) {
                expected[i] = static_cast<std::uint8_t>(value(digits[2 * i]) << 4 | value(digits[2 * i + 1]));
                sum += expected[i];
            }
            const unsigned cc = (0x100 - (sum & 0xFF)) & 0xFF;
            const std::string line = ":10000000" + digits + "0123456789ABCDEF"[cc >> 4] + "0123456789ABCDEF"[cc & 0xF] + "\n";
            std::uint32_t base = 0;
            const HexRecord record = ParseHexRecord(line, base);
            if (hex::digitValue(static_cast<char>(c)) < 0) {
                ASSERT_EQ(record.status, HexParseStatus::Short) << "character " << c << " at digit " << at;
                EXPECT_EQ(record.digitsHeld, 8 + at);
                EXPECT_EQ(record.notADigit, c != '\n') << "character " << c << " at digit " << at;
                continue;
            }
            ASSERT_EQ(record.status, HexParseStatus::Ok) << "character " << c << " at digit " << at;
            ASSERT_EQ(Bytes(record.data.begin(), record.data.begin() + 16), expected) << "character " << c << " at digit " << at;
        }
    }
}

// A line of the common length (sixteen data bytes) is read in blocks of
// digits; one character longer, the same digits are read pair by pair. Every
// character value at every place of such a line, the checksum made to fit
// or not, must give the same record and base both ways.
TEST(ParseHexRecord, CommonLineReadsAsTheLongerLine) {
    const Bytes data = test::patternBytes(16, 7);
    for (const std::uint8_t type : {0x00, 0x02, 0x04}) {
        const std::string good = hexRecord(type, 0xBEEF, data);
        ASSERT_EQ(good.size(), 44u);
        for (int c = 0; c < 256; ++c) {
            for (std::size_t at = 0; at < good.size(); ++at) {
                std::string line = good;
                line[at] = static_cast<char>(c);
                const std::string longer = line.substr(0, 43) + line[43] + "\n";
                SCOPED_TRACE(line);
                std::uint32_t base = 0x12340000, longerBase = 0x12340000;
                const HexRecord a = ParseHexRecord(line, base);
                const HexRecord b = ParseHexRecord(longer, longerBase);
                ASSERT_EQ(a.status, b.status);
                ASSERT_EQ(base, longerBase);
                if (a.status != HexParseStatus::Ok) continue;
                ASSERT_EQ(a.kind, b.kind);
                ASSERT_EQ(a.type, b.type);
                ASSERT_EQ(a.field, b.field);
                ASSERT_EQ(a.address, b.address);
                ASSERT_EQ(a.count, b.count);
                ASSERT_TRUE(std::equal(a.data.begin(), a.data.begin() + static_cast<std::ptrdiff_t>(a.count), b.data.begin()));
            }
        }
    }
}

// Random lines, mostly well-formed, some with stray characters, short or
// long, against a direct transcription of the digit-buffer rules: a line
// must hold every digit its LL calls for.
TEST(ParseHexRecord, MatchesTheDigitBufferModel) {
    const std::string alphabet = "0123456789ABCDEFabcdef0123456789G g:/@`\x80\r";
    const Bytes noise = test::patternBytes(400000, 99);
    std::size_t k = 0;
    auto next = [&] { return noise[k++ % noise.size()]; };
    for (int n = 0; n < 20000; ++n) {
        // A valid record, then damage: cut it, pad it, or change characters.
        Bytes data(next() % 40);
        for (auto& b : data) b = next();
        const auto recordType = static_cast<std::uint8_t>(next() % 6);
        const auto recordAddress = static_cast<std::uint16_t>(next() << 8 | next());
        std::string line = hexRecord(recordType, recordAddress, data);
        line.pop_back();
        switch (next() % 4) {
        case 0: line.resize(next() % (line.size() + 1)); break;
        case 1: line += std::string(next() % 200, '0'); break;
        case 2: line[next() % line.size()] = alphabet[next() % alphabet.size()]; break;
        default: break;
        }
        line += '\n';
        SCOPED_TRACE(line);

        // The model.
        auto value = [](char c) { return std::max(hex::digitValue(c), 0); };  // no digit counts as 0
        std::array<int, 256> d{};
        for (std::size_t i = 1; i < line.size() && i - 1 < d.size(); ++i) d[i - 1] = value(line[i]);
        auto byte = [&](std::size_t i) { return d[i] * 16 + d[i + 1]; };
        const std::uint32_t baseBefore = next() << 16;
        std::uint32_t base = baseBefore;
        const HexRecord record = ParseHexRecord(line, base);
        const int ll = byte(0);
        if (10 + 2 * ll > 256) {
            EXPECT_EQ(record.status, HexParseStatus::TooLong);
            continue;
        }
        // The digits the record holds: the hex digits after the first
        // character, up to the first character that is none (the LF at the
        // latest) or the last one it calls for.
        const int needed = 10 + 2 * ll;
        int held = 0;
        while (held < needed && static_cast<std::size_t>(held) + 1 < line.size() &&
               hex::digitValue(line[static_cast<std::size_t>(held) + 1]) >= 0) {
            ++held;
        }
        if (line != "\n" && held < needed) {
            EXPECT_EQ(record.status, HexParseStatus::Short);
            EXPECT_EQ(record.digitsNeeded, static_cast<std::size_t>(needed));
            EXPECT_EQ(record.digitsHeld, static_cast<std::size_t>(held));
            EXPECT_EQ(record.notADigit, line[static_cast<std::size_t>(held) + 1] != '\n');
            EXPECT_EQ(base, baseBefore);
            continue;
        }
        int sum = 0;
        for (int i = 0; i < 5 + ll; ++i) sum += byte(2 * static_cast<std::size_t>(i));
        if (sum % 256 != 0) {
            EXPECT_EQ(record.status, HexParseStatus::ChecksumFault);
            EXPECT_EQ(base, baseBefore);
            continue;
        }
        ASSERT_EQ(record.status, HexParseStatus::Ok);
        const int type = byte(6);
        const std::uint32_t field = static_cast<std::uint32_t>(byte(2) * 256 + byte(4));
        if (type == 0) {
            EXPECT_EQ(record.kind, HexRecordKind::Data);
            EXPECT_EQ(record.address, std::uint64_t{baseBefore} + field);
            ASSERT_EQ(record.count, static_cast<std::size_t>(ll));
            for (std::size_t i = 0; i < static_cast<std::size_t>(ll); ++i) EXPECT_EQ(record.data[i], byte(8 + 2 * i));
        } else {
            EXPECT_EQ(record.count, 0u);
        }
        const std::uint32_t expectedBase =
            type == 4   ? (static_cast<std::uint32_t>(byte(8) * 256 + byte(10)) << 16) + field
            : type == 2 ? static_cast<std::uint32_t>(byte(8) * 256 + byte(10)) << 4
                        : baseBefore;
        EXPECT_EQ(base, expectedBase);
    }
}

}  // namespace
}  // namespace isp
