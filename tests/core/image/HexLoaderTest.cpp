// Whole HEX files through the reader: the settled reading rules, the two
// messages, the refusals, and what the image holds afterwards.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/base/MessageSink.h"
#include "core/image/FirmwareImage.h"
#include "core/chips/ChipTable.h"
#include "core/image/HexLoader.h"
#include "core/image/ImageMessages.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/TempDir.h"

namespace isp {
namespace {

using test::Bytes;
using test::hexData;
using test::hexEnd;
using test::hexLinear;
using test::hexRecord;
using test::hexSegment;
using Status = HexLoadResult::Status;

const std::string kAfterEnd(kHexAfterEndMessage);
std::string checksumMessage(int line) {
    return "The checksum in hex file is error!! Line number(" + std::to_string(line) + ")";
}
std::string cutShortMessage(int line) {
    return "The hex file is cut short: it ends after line " + std::to_string(line) + " without an end record";
}

std::string shortRecordMessage(int line, int needed, int held) {
    return "The record on line " + std::to_string(line) + " of the hex file is cut short: its length byte calls for " +
           std::to_string(needed) + " digits, the line holds " + std::to_string(held);
}
std::string notADigitMessage(int line, int character, int needed) {
    return "The record on line " + std::to_string(line) + " of the hex file is damaged: character " +
           std::to_string(character) + " is not a hexadecimal digit, where its length byte calls for " +
           std::to_string(needed) + " digits";
}

const std::string kSkip = ":020000041FFFDC\n";
const std::string kBadLine = ":0300300002337A1F\n";  // checksum off by one

struct HexCase {
    const char* name;
    std::string content;
    const char* model;
    Status status;
    std::uint64_t stored;
    std::vector<std::string> messages;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> bytes;  // image offset, expected value
};

class HexLoaderTest : public ::testing::Test {
protected:
    HexLoadResult load(const std::string& content, const char* model) {
        test::writeFile(dir / "fw.hex", content);
        image->setChip(model);
        return ReadHexFile(*image, dir / "fw.hex", messages, "Updater Title");
    }

    test::TempDir dir;
    std::unique_ptr<FirmwareImage> image = std::make_unique<FirmwareImage>();
    RecordingMessageSink messages;
};

TEST_F(HexLoaderTest, Table) {
    // A line of the most common layout with its check byte off by one.
    std::string badSixteen = hexData(0x40, Bytes(16, 0x5A));
    badSixteen[badSixteen.size() - 2] = badSixteen[badSixteen.size() - 2] == '0' ? '1' : '0';
    const std::string d0 = hexData(0x0000, {0x01});
    const std::string d1 = hexData(0x0001, {0x02});
    // A good record padded to 260 characters: the first read takes 259 of them, the LF comes alone.
    const std::string padded = std::string(":0300300002337A1E") + std::string(242, ' ') + "\n";
    const std::string fits = std::string(":0300300002337A1E") + std::string(241, ' ') + "\n";
    const std::string overLong = hexData(0, Bytes(200, 0x11));
    const std::vector<HexCase> cases = {
        {"plain file", d0 + d1 + hexEnd(), "ZT32A01", Status::Loaded, 2, {},
         {{0, 1}, {1, 2}, {2, 0xFF}, {0xFFFFF, 0xFF}}},
        {"fill 0x00 for chip id 14", hexData(0x10, {0xAA}) + hexEnd(), "ZT32A05", Status::Loaded, 1, {},
         {{0, 0x00}, {0x10, 0xAA}, {0xFFFFF, 0x00}}},
        {"CR LF line ends", "X0300300002337a1e\r\n:00000001FF\r\n", "ZT32A01", Status::Loaded, 3, {},
         {{0x30, 0x02}, {0x32, 0x7A}}},
        // The skipped address opens a segment that is not for the device:
        // its records store nothing, up to the next address or end record.
        {"every record under the skipped address is dropped",
         d0 + kSkip + hexData(0xF800, Bytes(16, 0x11)) + hexData(0xF810, {0xDE, 0xAD, 0xBE, 0xEF}) +
             hexData(0xF814, {0x22}) + hexEnd(),
         "ZT32A01", Status::Loaded, 1, {}, {{0, 1}, {0xF800, 0xFF}, {0xF80F, 0xFF}, {0xF810, 0xFF}, {0xF814, 0xFF}}},
        {"a type 04 record ends the segment and sets the base",
         d0 + kSkip + hexData(0xF810, {0x11}) + hexLinear(0x0001) + hexData(0x0010, {7}) + hexEnd(), "ZT32A06",
         Status::Loaded, 2, {}, {{0xF810, 0xFF}, {0x10010, 7}}},
        {"a type 02 record ends the segment and sets the base",
         d0 + kSkip + hexData(0xF810, {0x11}) + hexSegment(0x0100) + hexData(0x0004, {9}) + hexEnd(), "ZT32A01",
         Status::Loaded, 2, {}, {{0xF810, 0xFF}, {0x1004, 9}}},
        {"an end record right after the skipped line ends the file", d0 + ":020000041fffdc\n" + hexEnd(), "ZT32A01",
         Status::Loaded, 1, {}, {{0, 1}}},
        {"an end record inside the segment ends the file", d0 + kSkip + hexData(0xF810, {0x11}) + hexEnd() + d1,
         "ZT32A01", Status::DataAfterEnd, 1, {kAfterEnd}, {{1, 0xFF}}},
        {"records in the segment still have their checksums checked", d0 + kSkip + kBadLine + hexEnd(), "ZT32A01",
         Status::ChecksumFault, 1, {checksumMessage(2)}, {}},
        {"skipped line with CR LF", d0 + ":020000041FFFDC\r\n" + hexData(0x30, {5}) + hexEnd(), "ZT32A01",
         Status::Loaded, 1, {}, {{0x30, 0xFF}}},
        {"skipped line last in the file: no end record", d0 + kSkip, "ZT32A01", Status::CutShort, 1,
         {cutShortMessage(1)}, {}},
        {"skipped line needs its LF", d0 + ":020000041FFFDC", "ZT32A01", Status::CutShort, 1, {cutShortMessage(1)},
         {}},
        {"line numbers count the segment's records, not its opening line",
         d0 + kSkip + hexData(0xF810, {0x11}) + kBadLine, "ZT32A01", Status::ChecksumFault, 1,
         {checksumMessage(3)}, {{0, 1}}},
        // A record must hold every digit its LL calls for: read as 0, the
        // missing ones would let a damaged line that still sums right
        // program 0x00 in place of the file's byte.
        {"a record shorter than its LL", d0 + ":040000000102F9\n" + hexEnd(), "ZT32A01", Status::ShortRecord, 1,
         {shortRecordMessage(2, 18, 14)}, {{2, 0xFF}}},
        {"a record without its CC", d0 + ":0300300002337A\n" + hexEnd(), "ZT32A01", Status::ShortRecord, 1,
         {shortRecordMessage(2, 16, 14)}, {}},
        // Spaces after a record short of its CC would have been read as 0
        // digits: the checksum byte became data, and "00" the checksum.
        {"a record short of its CC, padded with spaces", d0 + ":04000000010203F6  \n" + hexEnd(), "ZT32A01",
         Status::ShortRecord, 1, {notADigitMessage(2, 18, 18)}, {{3, 0xFF}}},
        {"a character that is no digit among the data", d0 + ":0300300002G37A1E\n" + hexEnd(), "ZT32A01",
         Status::ShortRecord, 1, {notADigitMessage(2, 12, 16)}, {}},
        {"blank line before the end record", d0 + "\n" + hexEnd(), "ZT32A01", Status::Loaded, 1, {}, {}},
        {"blank line after the end record", d0 + hexEnd() + "\n", "ZT32A01", Status::DataAfterEnd, 1, {kAfterEnd},
         {{0, 1}}},
        {"CR LF after the end record", d0 + hexEnd() + "\r\n", "ZT32A01", Status::DataAfterEnd, 1, {kAfterEnd}, {}},
        {"piece without LF after the end record", d0 + hexEnd() + "x", "ZT32A01", Status::DataAfterEnd, 1,
         {kAfterEnd}, {}},
        {"skipped pair after the end record", d0 + hexEnd() + kSkip, "ZT32A01", Status::DataAfterEnd, 1, {kAfterEnd},
         {}},
        {"end record without LF", d0 + ":00000001FF", "ZT32A01", Status::Loaded, 1, {}, {}},
        {"end record without LF, CR kept", d0 + ":00000001FF\r", "ZT32A01", Status::Loaded, 1, {}, {}},
        {"last data line without LF: cut short", d0 + ":01000100" "02FC", "ZT32A01", Status::CutShort, 1,
         {cutShortMessage(1)}, {{1, 0xFF}}},
        {"end record cut in the middle", d0 + ":000000", "ZT32A01", Status::CutShort, 1, {cutShortMessage(1)}, {}},
        {"no end record at all", d0 + d1, "ZT32A01", Status::CutShort, 2, {cutShortMessage(2)}, {}},
        {"type 04 moves the data", hexLinear(0x0001) + hexData(0x0010, {9}) + hexEnd(), "ZT32A06", Status::Loaded, 1,
         {}, {{0x10010, 9}, {0x10, 0xFF}}},
        {"type 02: base = segment x 16", hexSegment(0x0123) + hexData(0x0004, {9}) + hexEnd(), "ZT32A05",
         Status::Loaded, 1, {}, {{0x1234, 9}, {0x4, 0x00}}},
        {"type 02 after 04: the latest sets the base",
         hexLinear(0x0002) + hexSegment(0x1000) + hexData(0x0020, {9}) + hexEnd(), "ZT32A07", Status::Loaded, 1, {},
         {{0x10020, 9}, {0x20020, 0xFF}}},
        {"type 04 after 02: the latest sets the base",
         hexSegment(0x1000) + hexLinear(0x0000) + hexData(0x0020, {9}) + hexEnd(), "ZT32A01", Status::Loaded, 1, {},
         {{0x20, 9}, {0x10020, 0xFF}}},
        {"types 03, 05 and others ignored",
         d0 + hexRecord(3, 0, {0, 0, 1, 0}) + hexRecord(5, 0, {0, 0, 1, 0}) + hexRecord(0x0A, 0, {7}) + hexEnd(),
         "ZT32A01", Status::Loaded, 1, {}, {}},
        {"checksum fault keeps what was stored", d0 + kBadLine + d1, "ZT32A01", Status::ChecksumFault, 1,
         {checksumMessage(2)}, {{0, 1}, {1, 0xFF}}},
        {"checksum fault on a line of sixteen data bytes", d0 + badSixteen + d1, "ZT32A01", Status::ChecksumFault, 1,
         {checksumMessage(2)}, {{0, 1}, {0x40, 0xFF}}},
        {"LL too long for a line", d0 + ":7C000000\n", "ZT32A01", Status::ChecksumFault, 1, {checksumMessage(2)}, {}},
        {"over-long line is a fault", d0 + overLong + hexEnd(), "ZT32A01", Status::ChecksumFault, 1,
         {checksumMessage(2)}, {}},
        {"260 characters: a lone LF left over is not an empty record", d0 + padded + hexEnd(), "ZT32A01",
         Status::ChecksumFault, 1, {checksumMessage(2)}, {{0x30, 0xFF}}},
        {"259 characters with the LF fit one read", d0 + fits + hexEnd(), "ZT32A01", Status::Loaded, 4,
         {}, {{0x30, 0x02}}},
        {"an over-long line after a skipped line is still a fault", d0 + kSkip + overLong + hexEnd(), "ZT32A01",
         Status::ChecksumFault, 1, {checksumMessage(2)}, {}},
        {"an over-long last line without LF: cut short", d0 + overLong.substr(0, 300), "ZT32A01", Status::CutShort,
         1, {cutShortMessage(1)}, {}},
        {"only an end record", hexEnd(), "ZT32A01", Status::NoData, 0, {}, {}},
        {"empty file", "", "ZT32A01", Status::NoData, 0, {}, {}},
        {"data ending exactly at 1 MiB: stored, then refused as outside the chip",
         hexLinear(0x000F) + hexData(0xFFF0, Bytes(16, 0x77)) + hexEnd(), "ZT32A01", Status::OutsideChip, 16, {},
         {{0xFFFF0, 0x77}, {0xFFFFF, 0x77}}},
        {"last byte of a 32 KiB chip", hexData(0x7FFF, {0x12}) + hexEnd(), "ZT32A02", Status::Loaded, 1, {}, {}},
        {"one byte past a 32 KiB chip", hexData(0x8000, {0x12}) + hexEnd(), "ZT32A02", Status::OutsideChip, 1, {}, {}},
        {"fill value past the chip is padding", d0 + hexData(0x8000, Bytes(64, 0xFF)) + hexEnd(), "ZT32A02",
         Status::Loaded, 65, {}, {}},
        {"padding is the chip's fill value", d0 + hexData(0x8000, Bytes(64, 0xFF)) + hexEnd(), "ZT32A04",
         Status::OutsideChip, 65, {}, {}},
        {"0x00 padding on a chip that fills with 0x00", hexLinear(0x0001) + hexData(0, Bytes(16, 0)) + hexEnd(),
         "ZT32A05", Status::Loaded, 16, {}, {}},
        {"data one byte past 1 MiB", d0 + hexLinear(0x000F) + hexData(0xFFF1, Bytes(16, 0x77)) + hexEnd(), "ZT32A01",
         Status::OutOfRange, 1, {}, {{0, 1}, {0xFFFF1, 0xFF}}},
        {"base at 1 MiB", hexLinear(0x0010) + hexData(0, {1}) + hexEnd(), "ZT32A01", Status::OutOfRange, 0, {}, {}},
        {"base near 4 GiB does not wrap into the image", hexRecord(4, 0xFFF0, {0xFF, 0xFF}) + hexData(0x20, {1}),
         "ZT32A01", Status::OutOfRange, 0, {}, {{0x10, 0xFF}}},
        {"empty data record far out is harmless", d0 + hexLinear(0x0100) + hexData(0, {}) + hexEnd(), "ZT32A01",
         Status::Loaded, 1, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.entries.clear();
        const HexLoadResult result = load(c.content, c.model);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.storedBytes, c.stored);
        std::vector<std::string> texts;
        for (const auto& entry : messages.entries) {
            texts.push_back(entry.text);
            EXPECT_EQ(entry.caption, "Updater Title");
        }
        EXPECT_EQ(texts, c.messages);
        for (const auto& [offset, value] : c.bytes) EXPECT_EQ(image->data()[offset], value) << "offset " << offset;
        EXPECT_EQ(LoadHexFile(*image, dir / "fw.hex", messages) != 0, c.status == Status::Loaded);
    }
}

TEST_F(HexLoaderTest, OutOfRangeNamesTheRecord) {
    const HexLoadResult result = load(hexData(0, {1}) + hexLinear(0x000F) + hexData(0xFFF8, Bytes(9, 1)), "ZT32A01");
    EXPECT_EQ(result.status, Status::OutOfRange);
    EXPECT_EQ(result.lineNumber, 3);
    EXPECT_EQ(result.faultAddress, 0xFFFF8u);
}

TEST_F(HexLoaderTest, OutsideChipNamesTheLastUsedAddressAndTheChipSize) {
    // 64 KiB file for the 32 KiB chip; the fill padding after 0x1FF0 does not count.
    const HexLoadResult result =
        load(hexData(0, {1}) + hexLinear(0x0001) + hexData(0xFFE0, Bytes(16, 0x5A)) + hexData(0xFFF0, Bytes(16, 0xFF)) +
                 hexEnd(),
             "ZT32A02");
    EXPECT_EQ(result.status, Status::OutsideChip);
    EXPECT_EQ(result.outside.first, 0x1FFE0u);
    EXPECT_EQ(result.outside.last, 0x1FFEFu);
    EXPECT_TRUE(messages.entries.empty());  // the caller words it
    EXPECT_EQ(outsideChipMessage(result.outside, image->chipId, "ZT32A02"),
              "The firmware has data up to address 0x1FFEF, past the 32 KiB flash of ZT32A02 (addresses 0x0 to 0x7FFF)");
}

TEST_F(HexLoaderTest, TwoLoadsInARowStartFromBaseZeroAndAFreshFill) {
    ASSERT_TRUE(load(hexLinear(0x0002) + hexData(0x0000, {0xA1}) + hexEnd(), "ZT32A07"));
    EXPECT_EQ(image->data()[0x20000], 0xA1);
    ASSERT_TRUE(load(hexData(0x0004, {0xB2}) + hexEnd(), "ZT32A07"));
    EXPECT_EQ(image->data()[0x4], 0xB2);
    EXPECT_EQ(image->data()[0x20004], 0xFF);
    EXPECT_EQ(image->data()[0x20000], 0xFF);  // nothing of the first file survives
}

TEST_F(HexLoaderTest, MissingFileIsSilentButStillFills) {
    image->setChip("ZT32A05");
    std::fill_n(image->data(), 16, static_cast<std::uint8_t>(0x33));
    EXPECT_EQ(ReadHexFile(*image, dir / "none.hex", messages).status, Status::CannotOpen);
    EXPECT_EQ(LoadHexFile(*image, dir / "none.hex", messages), 0u);
    EXPECT_TRUE(messages.entries.empty());
    EXPECT_EQ(image->data()[0], 0x00);
}

TEST_F(HexLoaderTest, CountIsTheNumberOfStoredBytesAndOverlapsCountTwice) {
    test::writeFile(dir / "fw.hex", hexData(0, Bytes(16, 1)) + hexData(8, Bytes(16, 2)) + hexEnd());
    image->setChip("ZT32A01");
    EXPECT_EQ(LoadHexFile(*image, dir / "fw.hex", messages), 32u);
    EXPECT_EQ(image->data()[7], 1);
    EXPECT_EQ(image->data()[8], 2);
}

}  // namespace
}  // namespace isp
