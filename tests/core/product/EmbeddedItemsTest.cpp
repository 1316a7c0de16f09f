/*
 * Round-trip tests for a container of numbered items appended to the end of a program file. The
 * helpers build a sample item list and put its serialized form behind some fake program bytes; the
 * tests then read it back through parse, readFile or readSelf. Three outcomes are kept apart: a
 * program without a container gives NotFound, a broken container gives BadFormat, and a whole one
 * gives its items, even if there are none. The layout the tests rely on is item data first, then a
 * table with one entry per item, then a trailer that ends the file.
 */
#include "core/product/EmbeddedItems.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/TempDir.h"

namespace isp::config {
namespace {

using test::TempDir;

// A literal passed here becomes a std::string first, so it would be cut at an embedded zero byte;
// the literals in these tests contain none.
std::vector<std::uint8_t> bytesOf(const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); }

// The list mixes a large item, a text, a single byte, an empty item and binary data. The firmware
// bytes are i * 13 modulo 256; as 13 is odd, every byte value occurs once in each run of 256, so
// shifted or swapped data would not compare equal.
std::vector<EmbeddedItems::Item> sampleItems() {
    std::vector<std::uint8_t> firmware(0x10000);
    for (std::size_t i = 0; i < firmware.size(); ++i) firmware[i] = static_cast<std::uint8_t>(i * 13);
    return {
        {kItemFirmware, firmware},
        {kItemChipName, EmbeddedItems::textItem("ZT32A05")},
        {kItemCodeSecurity, {0x02}},
        {kItemPid, {}},  // present but empty
        {kItemSettingsPackage, bytesOf("PK\x03\x04 pretend")},
    };
}

// A program file: some ELF-looking bytes, then the container.
std::vector<std::uint8_t> programWith(const std::vector<EmbeddedItems::Item>& items) {
    // The literal is split after \x7F because a hex escape takes in all hex digits that follow,
    // and the E and F of ELF are hex digits too.
    std::vector<std::uint8_t> file = bytesOf("\x7F" "ELF program bytes ... ISPITEMS in the middle is harmless");
    const auto container = EmbeddedItems::serialize(items);
    file.insert(file.end(), container.begin(), container.end());
    return file;
}

TEST(EmbeddedItems, RoundTripThroughAProgramFile) {
    TempDir dir;
    const auto items = sampleItems();
    const auto program = programWith(items);
    test::writeFile(dir / "isptool", std::string(program.begin(), program.end()));

    // ISPITEMS also occurs within the program bytes, so this read must find the real container
    // behind them and not stop at the earlier text.
    const Result<EmbeddedItems> read = EmbeddedItems::readFile(dir / "isptool");
    ASSERT_TRUE(read) << read.error().message;
    ASSERT_EQ(read->items().size(), items.size());
    for (const auto& item : items) {
        // This has to hold for the empty kItemPid as well: an item with no data counts as present
        // and find gives an empty vector for it. The assertion also guards the dereference of find
        // on the next line.
        ASSERT_TRUE(read->has(item.id));
        EXPECT_EQ(*read->find(item.id), item.data) << item.id;
    }
    EXPECT_FALSE(read->has(kItemPassword));
    // Only the appended part is counted, not the program bytes before it.
    EXPECT_EQ(EmbeddedItems::containerSize(program), EmbeddedItems::serialize(items).size());
}

// The item CRCs are the standard CRC-32 of ZIP and zlib, so containers
// written by any earlier build still read: check values of the usual test
// string and of lengths around the eight-byte steps.
TEST(EmbeddedItems, ItemCrcsAreTheStandardCrc32) {
    // The lengths are 0, 1, 9 and 43: nothing, less than one step, one step plus one byte, and
    // five steps plus three bytes.
    const struct {
        std::string data;
        std::uint32_t crc;
    } cases[] = {
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const auto& c : cases) {
        const auto container = EmbeddedItems::serialize({{7, bytesOf(c.data)}});
        // Data, then the table entry: id, CRC, offset, length.
        const std::uint8_t* entry = container.data() + c.data.size();
        // The CRC is stored low byte first, so for "a" the bytes 43 BE B7 E8 give 0xE8B7BE43. Each
        // byte is widened before the shift, since it would otherwise be promoted to a signed int
        // and a top byte such as E8 would reach the sign bit.
        const std::uint32_t crc = static_cast<std::uint32_t>(entry[4]) | static_cast<std::uint32_t>(entry[5]) << 8 |
                                  static_cast<std::uint32_t>(entry[6]) << 16 | static_cast<std::uint32_t>(entry[7]) << 24;
        EXPECT_EQ(crc, c.crc) << '"' << c.data << '"';
    }
}

TEST(EmbeddedItems, AProgramWithoutItemsHasNone) {
    const auto plain = bytesOf("\x7F" "ELF just a program, long enough to hold a trailer.........");
    // The check for failure comes first, so error() is only asked of a result that holds one.
    const auto noneThere = [](const Result<EmbeddedItems>& r) { return !r && r.error().code == ErrorCode::NotFound; };
    EXPECT_TRUE(noneThere(EmbeddedItems::parse(plain)));
    // Zero means that no container is there. A damaged one gives no value at all, as the duplicate
    // case in DamageIsDetected expects.
    EXPECT_EQ(EmbeddedItems::containerSize(plain), 0u);
    EXPECT_TRUE(noneThere(EmbeddedItems::parse(bytesOf("tiny"))));
    // This very test program carries none.
    EXPECT_TRUE(noneThere(EmbeddedItems::readSelf()));
}

// Found by fuzzing: a whole container with no item at all read its empty
// table through a null pointer. It is a valid container that carries nothing.
TEST(EmbeddedItems, AContainerWithoutItemsIsReadAsEmpty) {
    const std::string found =
        test::readText(std::filesystem::path(ISPTOOL_SOURCE_DIR) / "tests/core/product/data/embedded-empty-table.bin");
    // The stored sample must equal what serialize writes today, byte for byte, so a change to the
    // trailer layout shows up here.
    EXPECT_EQ(bytesOf(found), EmbeddedItems::serialize({}));
    const auto program = programWith({});
    // The container is parsed once as the whole input and once behind program bytes; containerSize
    // must be the same for both.
    for (const auto& bytes : {bytesOf(found), program}) {
        const Result<EmbeddedItems> parsed = EmbeddedItems::parse(bytes);
        ASSERT_TRUE(parsed) << parsed.error().message;
        EXPECT_TRUE(parsed->empty());
        EXPECT_EQ(EmbeddedItems::containerSize(bytes), found.size());
    }
    TempDir dir;
    test::writeFile(dir / "isptool", std::string(program.begin(), program.end()));
    const Result<EmbeddedItems> read = EmbeddedItems::readFile(dir / "isptool");
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_TRUE(read->empty());
}

// Every kind of damage is reported as such and nothing of the items is used.
TEST(EmbeddedItems, DamageIsDetected) {
    const auto items = sampleItems();
    const auto good = programWith(items);
    const std::size_t end = good.size();
    // Positions are worked out backwards from the end of the file: the trailer is last, the table
    // of five entries lies before it, and the item data starts the container at dataAt.
    const std::size_t tableAt = end - EmbeddedItems::kTrailerBytes - items.size() * EmbeddedItems::kEntryBytes;
    const std::size_t dataAt = end - EmbeddedItems::serialize(items).size();
    // Writes low byte first, the order of the container fields: 100000 is 0x000186A0 and becomes
    // A0 86 01 00.
    auto put32 = [](std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> damage;
    };
    // Each case breaks one thing. Byte 9 of the table lies in the first entry's offset, which
    // follows the four-byte id and CRC. A count of 100000 needs a table larger than the whole
    // file, and a size of 40 cannot hold five entries plus the trailer. Cutting dataAt + 1 bytes
    // removes the program and one container byte, so the intact trailer claims one byte more than
    // is left.
    const std::vector<Case> cases = {
        {"item data", [&](auto& f) { f[dataAt + 100] ^= 1; }},
        {"table", [&](auto& f) { f[tableAt + 9] ^= 1; }},
        {"version", [&](auto& f) { put32(f, end - 24, 2); }},
        {"count", [&](auto& f) { put32(f, end - 20, 100000); }},
        {"size past the file", [&](auto& f) { put32(f, end - 16, static_cast<std::uint32_t>(end + 1)); }},
        {"size below the table", [&](auto& f) { put32(f, end - 16, 40); }},
        {"first bytes cut off", [&](auto& f) { f.erase(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(dataAt + 1)); }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps the damage from adding up, so a failure belongs to the
        // named case alone.
        auto file = good;
        c.damage(file);
        const Result<EmbeddedItems> parsed = EmbeddedItems::parse(file);
        ASSERT_FALSE(parsed) << c.name;
        // The code must not be NotFound, or a program with broken items would pass for one that
        // carries none.
        EXPECT_EQ(parsed.error().code, ErrorCode::BadFormat) << c.name;
        EXPECT_NE(parsed.error().message.find("Damaged embedded items"), std::string::npos)
            << c.name << ": " << parsed.error().message;
    }
    // Two items with one id.
    auto twice = sampleItems();
    // sampleItems already holds a chip name, so this container has sound CRCs and sizes and can
    // only be refused for the repeated id.
    twice.push_back({kItemChipName, EmbeddedItems::textItem("ZT8A01")});
    const Result<EmbeddedItems> parsed = EmbeddedItems::parse(programWith(twice));
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().code, ErrorCode::BadFormat);
    EXPECT_FALSE(EmbeddedItems::containerSize(programWith(twice)).has_value());
}

TEST(EmbeddedItems, TextItemsAreBoundedAndEndAtTheFirstZero) {
    // The bytes after "5423" are 0, 0, 'X', 0: reading must stop at the first zero and not pick up
    // the X.
    std::vector<std::uint8_t> withZero = EmbeddedItems::textItem("5423");
    withZero.insert(withZero.end(), {0, 0, 'X', 0});
    // Reading this gives "ABC", which works only because textItem adds no terminating zero; one
    // after "AB" would end the text there.
    std::vector<std::uint8_t> odd = EmbeddedItems::textItem("AB");
    odd.push_back('C');
    const EmbeddedItems items({
        {kItemPassword, EmbeddedItems::textItem("40719253")},
        {kItemPid, withZero},
        {kItemVid, EmbeddedItems::textItem(std::string(300, 'v'))},
        {kItemFirmwareName, EmbeddedItems::textItem("Caf\xC3\xA9.hex")},
        {kItemChipName, odd},
        {kItemBuildTime, {}},
    });
    EXPECT_EQ(items.ReadEmbeddedText(kItemPassword), "40719253");
    EXPECT_EQ(items.ReadEmbeddedText(kItemPid), "5423");
    // The item holds 300 characters, and reading returns the first 259.
    EXPECT_EQ(items.ReadEmbeddedText(kItemVid), std::string(259, 'v'));
    EXPECT_EQ(items.ReadEmbeddedText(kItemFirmwareName), "Caf\xC3\xA9.hex");
    EXPECT_EQ(items.ReadEmbeddedText(kItemChipName), "ABC");
    // An empty item and, on the next line, a missing one both read as empty text; has tells them
    // apart.
    EXPECT_EQ(items.ReadEmbeddedText(kItemBuildTime), "");
    EXPECT_EQ(items.ReadEmbeddedText(kItemChecksumText), "");
}

}  // namespace
}  // namespace isp::config
