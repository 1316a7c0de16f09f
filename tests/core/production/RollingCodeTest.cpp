#include "core/production/RollingCode.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <random>

#include "core/chips/ChipTable.h"
#include "core/base/MessageSink.h"
#include "core/image/FirmwareImage.h"
#include "core/files/IniFile.h"
#include "core/files/TextEncoding.h"
#include "tests/support/TempDir.h"

namespace isp::config {
namespace {

using test::readText;
using test::TempDir;
using test::writeFile;

// One chip of each image kind.
constexpr const char* kKind0Chip = "ZT8A01";   // row 0
constexpr const char* kKind1Chip = "ZT32A05";  // row 14, fill 0x00
constexpr const char* kKind1FfChip = "ZT32A06";  // row 17, fill 0xFF
constexpr const char* kKind2Chip = "ZT8A29";   // row 16

std::string settingsText(const std::string& keys) { return "[Rolling Code]\r\n" + keys; }

// Each test gets its own folder, image and message sink. Tests with many cases reset the image
// with blankImage and rewrite the same companion file for each case.
class RollingCodeTest : public ::testing::Test {
protected:
    // The file name is fixed, so each call replaces the settings written before. That also undoes
    // any advance made by the previous case.
    std::filesystem::path companion(const std::string& keys, TextEncoding encoding = TextEncoding::Ansi) {
        const auto path = dir / "firmware.INI";
        writeFile(path, encodeText(settingsText(keys), encoding, true));
        return path;
    }
    void blankImage(const char* chip) {
        image.setChip(chip);
        image.FillImage(image.chipId);
        // The chip has to be set first, because FillImage takes its id. For chips with 16-bit
        // words the first 0x10000 bytes are then set to 0, while the bytes above keep their fill;
        // StampWritesOnlyItsRange counts on 0 below that offset and 0xFF from there on.
        if (initialChipRow(image.chipId).image_kind == kImageWords16) std::fill(image.data(), image.data() + 0x10000, 0);
    }
    std::vector<std::uint8_t> bytesAt(std::size_t offset, std::size_t n) const {
        return std::vector<std::uint8_t>(image.data() + offset, image.data() + offset + n);
    }

    TempDir dir;
    FirmwareImage image;
    RecordingMessageSink messages;
};

// The worked examples: stamp, then advance after a successful run.
TEST_F(RollingCodeTest, StampsLeastSignificantByteFirstAndAdvancesInLowerCase) {
    struct Case {
        const char* chip;
        std::string keys;
        std::size_t offset;
        std::vector<std::uint8_t> stamped;
        const char* nextCount;
    };
    // The units differ by kind. For kind 0 the address and length count 16-bit words, so address
    // 0x100 is byte 0x200 and two words hold 4 bytes. For kind 1 the address counts bytes but one
    // word is 4 bytes. For kind 2 both count bytes. The next Count keeps its number of digits:
    // 0000FFFF plus 1 becomes 00010000.
    const std::vector<Case> cases = {
        {kKind0Chip, "Address=0x100\r\nWord_Length=2\r\nCount=1A2B3C4D\r\nStep=00000001\r\n", 0x200,
         {0x4D, 0x3C, 0x2B, 0x1A}, "1a2b3c4e"},
        {kKind2Chip, "Address=0x40\r\nByte_Length=3\r\nCount=ABCDEF\r\nStep=000010\r\n", 0x40, {0xEF, 0xCD, 0xAB},
         "abcdff"},
        {kKind1Chip, "Address=256\r\nWord_Length=1\r\nCount=0000FFFF\r\nStep=00000001\r\n", 0x100,
         {0xFF, 0xFF, 0x00, 0x00}, "00010000"},
        // Wraps modulo 2^64 and keeps its digits.
        {kKind2Chip, "Address=0\r\nByte_Length=8\r\nCount=FFFFFFFFFFFFFFFF\r\nStep=2\r\n", 0,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "0000000000000001"},
        // Grows past its digits: written longer; the next check will object.
        {kKind2Chip, "Address=0\r\nByte_Length=1\r\nCount=FF\r\nStep=01\r\n", 0, {0xFF}, "100"},
    };
    for (const Case& c : cases) {
        blankImage(c.chip);
        // The range is filled with 0x5A first, so that zero bytes of a stamp are seen to be
        // written. In the 0000FFFF case the two upper bytes would otherwise match the blank fill
        // of 0x00 without any write.
        std::fill(image.data() + c.offset, image.data() + c.offset + c.stamped.size(), 0x5A);
        const auto path = companion(c.keys);
        const auto applied = RollingCode::ApplyRollingCode(path, image);
        ASSERT_TRUE(applied) << c.keys << applied.error().message;
        EXPECT_EQ(bytesAt(c.offset, c.stamped.size()), c.stamped) << c.keys;
        // The advance works on the file alone. It takes the chip id because the width, and with it
        // the number of digits, depends on the chip's kind.
        const auto advanced = RollingCode::AdvanceRollingCode(path, image.chipId);
        ASSERT_TRUE(advanced) << advanced.error().message;
        EXPECT_EQ(advanced->newCount, c.nextCount) << c.keys;
        // The returned value is compared with the file as well, since the next device is stamped
        // from the file.
        EXPECT_EQ(IniFile::load(path).value().getString("Rolling Code", "Count"), c.nextCount);
    }
}

TEST_F(RollingCodeTest, StampWritesOnlyItsRange) {
    blankImage(kKind0Chip);
    // Step is left out: stamping does not need it.
    const auto path = companion("Address=0x100\r\nWord_Length=2\r\nCount=1A2B3C4D\r\n");
    ASSERT_TRUE(RollingCode::ApplyRollingCode(path, image));
    std::size_t changed = 0;
    // Counts the bytes that differ from the blank image. None of the four stamp bytes equals the
    // blank 0, so exactly 4 means that the whole value was written and nothing beside it.
    for (std::size_t i = 0; i < FirmwareImage::kSize; ++i) changed += image.data()[i] != (i >= 0x10000 ? 0xFF : 0);
    EXPECT_EQ(changed, 4u);
}

TEST_F(RollingCodeTest, AvailabilityCheck) {
    struct Case {
        const char* name;
        const char* chip;
        std::string keys;
        std::size_t dirtyOffset;  // a byte set to 0x11 before the check; npos: none
        bool available;
    };
    // The largest size_t, which cannot be a real offset in the image.
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    // The limits come from the last byte used. Word address 0x10 with two words covers bytes 0x20
    // to 0x23, so a used byte at 0x23 blocks and one at 0x24 does not. Three bytes from 0x3FFD end
    // exactly at 0x4000 and fit; from 0x3FFE they do not. Digits are counted as written: 0ABCDEF
    // has seven where three bytes allow six, and a Step of nine digits is too long for 4 bytes
    // although its value is 1. Five 16-bit words would need 10 bytes, over the limit of 8.
    const std::vector<Case> cases = {
        {"kind 0 blank", kKind0Chip, "Address=0x10\r\nWord_Length=2\r\nCount=00000001\r\nStep=0001\r\n", none, true},
        {"kind 0 used byte", kKind0Chip, "Address=0x10\r\nWord_Length=2\r\nCount=1\r\nStep=1\r\n", 0x23, false},
        {"kind 0 byte just after", kKind0Chip, "Address=0x10\r\nWord_Length=2\r\nCount=1\r\nStep=1\r\n", 0x24, true},
        {"kind 1 fill 00", kKind1Chip, "Address=0x800\r\nWord_Length=2\r\nCount=1\r\nStep=1\r\n", none, true},
        {"kind 1 fill FF", kKind1FfChip, "Address=0x800\r\nWord_Length=2\r\nCount=1\r\nStep=1\r\n", none, true},
        {"kind 2 blank", kKind2Chip, "Address=0x80\r\nByte_Length=3\r\nCount=ABCDEF\r\nStep=000010\r\n", none, true},
        {"Count too long", kKind2Chip, "Address=0x80\r\nByte_Length=3\r\nCount=0ABCDEF\r\nStep=1\r\n", none, false},
        {"Step too long", kKind1Chip, "Address=0\r\nWord_Length=1\r\nCount=1\r\nStep=000000001\r\n", none, false},
        {"Count not hex", kKind2Chip, "Address=0\r\nByte_Length=3\r\nCount=12G4\r\nStep=1\r\n", none, false},
        {"wider than 8 bytes", kKind0Chip, "Address=0\r\nWord_Length=5\r\nCount=1\r\nStep=1\r\n", none, false},
        {"8 bytes", kKind1Chip, "Address=0\r\nWord_Length=2\r\nCount=1\r\nStep=1\r\n", none, true},
        {"past the image", kKind2Chip, "Address=0xFFFFE\r\nByte_Length=3\r\nCount=1\r\nStep=1\r\n", none, false},
        {"past what the 16 KiB chip programs", kKind2Chip, "Address=0x3FFE\r\nByte_Length=3\r\nCount=1\r\nStep=1\r\n",
         none, false},
        {"ends at the chip's end", kKind2Chip, "Address=0x3FFD\r\nByte_Length=3\r\nCount=1\r\nStep=1\r\n", none, true},
        {"0x30000 on the 128 KiB ZT32A06", "ZT32A06", "Address=0x30000\r\nWord_Length=1\r\nCount=1\r\nStep=1\r\n", none,
         false},
        {"kind 0: a word past the data part", kKind0Chip, "Address=0x27FF\r\nWord_Length=2\r\nCount=1\r\nStep=1\r\n",
         none, false},
        {"negative address", kKind2Chip, "Address=-1\r\nByte_Length=1\r\nCount=1\r\nStep=1\r\n", none, false},
    };
    for (const Case& c : cases) {
        blankImage(c.chip);
        if (c.dirtyOffset != none) image.data()[c.dirtyOffset] = 0x11;
        // The sink is shared by the cases, and the count of exactly one message below must belong
        // to this case.
        messages.entries.clear();
        RollingCodeSettings copy;
        EXPECT_EQ(RollingCode::CheckRollingCodeSettings(companion(c.keys), image, messages, "Title", &copy),
                  c.available)
            << c.name;
        if (c.available) {
            EXPECT_TRUE(messages.entries.empty()) << c.name;
        } else {
            // The faults share one general text, so the message does not tell which rule failed.
            // It must appear once, even if a file breaks several rules.
            ASSERT_EQ(messages.entries.size(), 1u) << c.name;
            EXPECT_EQ(messages.entries[0].text, "The format of Rolling Code (.INI) has some question !!!");
            EXPECT_EQ(messages.entries[0].caption, "Title");
        }
    }
    messages.entries.clear();
    // The result is the same false as for a bad file. Only the absence of a message tells a
    // caller's user that there was simply no companion file.
    EXPECT_FALSE(RollingCode::CheckRollingCodeSettings(dir / "none.INI", image, messages, "Title"));
    EXPECT_TRUE(messages.entries.empty()) << "a missing file is no error";
}

TEST_F(RollingCodeTest, UnusableSettingsAreRefusedWithoutTouchingImageOrFile) {
    // In order: three words of 4 bytes make 12, over the limit of 8; a 4-byte value at 0xFFFFF
    // runs past the image; a Count of 17 digits does not fit in 64 bits; xyz is not hex; and a
    // Count of nine digits no longer fits its 4 bytes.
    for (const std::string keys : {"Address=0\r\nWord_Length=3\r\nCount=1\r\nStep=1\r\n",
                                   "Address=0xFFFFF\r\nWord_Length=1\r\nCount=1\r\nStep=1\r\n",
                                   "Address=0\r\nWord_Length=1\r\nCount=11223344556677889\r\nStep=1\r\n",
                                   "Address=0\r\nWord_Length=1\r\nCount=xyz\r\nStep=1\r\n",
                                   // Grown past its 4 bytes: 00000005 would be stamped again.
                                   "Address=0\r\nWord_Length=1\r\nCount=100000005\r\nStep=1\r\n"}) {
        blankImage(kKind1Chip);
        const auto path = companion(keys);
        const std::string before = readText(path);
        const auto applied = RollingCode::ApplyRollingCode(path, image);
        ASSERT_FALSE(applied) << keys;
        EXPECT_FALSE(applied.error().message.empty());
        // The chip's blank fill is 0x00, so 16 zero bytes at address 0 show that no part of a
        // value was written before the refusal.
        EXPECT_EQ(bytesAt(0, 16), std::vector<std::uint8_t>(16, 0x00)) << keys;
        // The advance is tried for the two Counts that cannot be parsed. The other rows are
        // checked for the stamp alone.
        if (keys.find("xyz") != std::string::npos || keys.find("889") != std::string::npos) {
            EXPECT_FALSE(RollingCode::AdvanceRollingCode(path, image.chipId)) << keys;
        }
        EXPECT_EQ(readText(path), before) << keys;
    }
    // Unlike the availability check, which stays silent, both calls treat a missing file as a
    // failure.
    EXPECT_FALSE(RollingCode::ApplyRollingCode(dir / "missing.INI", image));
    EXPECT_FALSE(RollingCode::AdvanceRollingCode(dir / "missing.INI", image.chipId));
}

TEST_F(RollingCodeTest, AdvanceChangesOnlyCountAndKeepsTheFileEncoding) {
    // The comment line, the spaces around the equals sign and the CR LF ends are there to be kept.
    // Only the digits of Count may change, 00fe plus 1 giving 00ff.
    const std::string keys = "; line 2\r\nAddress=0x40\r\nByte_Length=2\r\nCount = 00fe\r\nStep=0001\r\n";
    const auto path = companion(keys, TextEncoding::Utf16Le);
    ASSERT_TRUE(RollingCode::AdvanceRollingCode(path, ChipIdByName(kKind2Chip)));
    EXPECT_EQ(readText(path),
              encodeText(settingsText("; line 2\r\nAddress=0x40\r\nByte_Length=2\r\nCount = 00ff\r\nStep=0001\r\n"),
                         TextEncoding::Utf16Le, true));
}

// An advance that would write Count back unchanged, so that the next device
// gets this device's value, fails instead and leaves the file alone: a
// Word_Length whose digit count overflows (found by fuzzing; 4 x 0x40000000
// wraps to exactly 0 in 32 bits), a zero or negative width, a chip kind
// without a rolling code, a zero Step.
TEST_F(RollingCodeTest, AdvanceRefusesWhatWouldLeaveCountUnchanged) {
    const std::string found =
        readText(std::filesystem::path(ISPTOOL_SOURCE_DIR) / "tests/core/production/data/rolling-width-overflow.ini");
    struct Case {
        const char* chip;
        std::string file;
    };
    // A usable Count and Step. Where they are added to a text with a bad width, that width is what
    // remains to be refused.
    const std::string countAndStep = "Count=0001\nStep=1\n";
    // The overflow strikes both word kinds: 0x40000000 words of 4 digits make 2^32 digits and
    // words of 8 digits make 2^33, and both leave 0 in 32 bits. The last two rows have a good
    // width but a Step of 0 and no Step at all, which would leave Count as it is.
    const std::vector<Case> cases = {
        {kKind0Chip, found},
        {kKind1Chip, found},
        {kKind2Chip, found},
        {kKind0Chip, found + countAndStep},
        {kKind1Chip, found + countAndStep},
        {kKind1Chip, "[Rolling Code]\nWord_Length=0x40000000\n" + countAndStep},
        {kKind0Chip, "[Rolling Code]\nWord_Length=0x40000000\n" + countAndStep},
        {kKind1Chip, "[Rolling Code]\nWord_Length=0\n" + countAndStep},
        {kKind1Chip, "[Rolling Code]\nWord_Length=-1\n" + countAndStep},
        {kKind2Chip, "[Rolling Code]\nByte_Length=9\n" + countAndStep},
        {kKind2Chip, "[Rolling Code]\nByte_Length=2\nCount=0001\nStep=0\n"},
        {kKind2Chip, "[Rolling Code]\nByte_Length=2\nCount=0001\n"},
    };
    const auto path = dir / "firmware.INI";
    for (const Case& c : cases) {
        writeFile(path, c.file);
        const auto advanced = RollingCode::AdvanceRollingCode(path, ChipIdByName(c.chip));
        // newCount is read only when the check fails, which is when the result does hold a value.
        ASSERT_FALSE(advanced) << c.chip << ": " << c.file << " -> " << advanced->newCount;
        EXPECT_EQ(advanced.error().code, ErrorCode::InvalidInput);
        EXPECT_EQ(readText(path), c.file);
    }
    // The width is valid here, so the refusal below can only come from the chip id of -1.
    writeFile(path, "[Rolling Code]\nByte_Length=2\n" + countAndStep);
    EXPECT_FALSE(RollingCode::AdvanceRollingCode(path, -1)) << "no chip, no kind, no width";
    // The same file with a usable width advances.
    writeFile(path, "[Rolling Code]\nWord_Length=1\n" + countAndStep);
    ASSERT_TRUE(RollingCode::AdvanceRollingCode(path, ChipIdByName(kKind1Chip)));
    // Count is written with the eight digits of a 4-byte width, although it had only four before.
    EXPECT_EQ(IniFile::load(path).value().getString("Rolling Code", "Count"), "00000002");
}

// Found by fuzzing: a last line without a line end, holding a byte without a
// character, came back as '?' when Count was added after it.
TEST_F(RollingCodeTest, AdvanceKeepsTheBytesOfOtherLines) {
    const std::string found =
        readText(std::filesystem::path(ISPTOOL_SOURCE_DIR) / "tests/core/production/data/rolling-lossy-rewrite.ini");
    const auto path = dir / "firmware.INI";
    // The bytes are written unchanged. Going through encodeText would hide the very byte this test
    // is about.
    writeFile(path, found);
    // Word_Length reads as 0 (no digit): the advance refuses and changes nothing.
    EXPECT_FALSE(RollingCode::AdvanceRollingCode(path, ChipIdByName(kKind1Chip)));
    EXPECT_EQ(readText(path), found);
    // The dialog's write adds Count and Step after it and keeps its byte.
    ASSERT_TRUE(RollingCode::writeDialogValues(path, "00000001", "00000001"));
    // The old last line has no line end, so one is added before Count; otherwise the new key would
    // run into that line.
    EXPECT_EQ(readText(path), found + "\nCount=00000001\nStep=00000001\n");
}

TEST(RollingCodeCompanion, IsTheFirmwareTitleWithIniInAnyCase) {
    TempDir dir;
    // Only the last extension is replaced, so demo.v2 stays whole. With no file on disk the answer
    // is the name ending in upper-case INI.
    EXPECT_EQ(RollingCode::companionPath(dir / "demo.v2.hex"), dir / "demo.v2.INI");
    writeFile(dir / "demo.ini", "[Rolling Code]\n");
    // An existing file wins with its own spelling, so that reading and writing go to that file and
    // no second one appears beside it.
    EXPECT_EQ(RollingCode::companionPath(dir / "demo.hex"), dir / "demo.ini");
}

TEST(RollingCodeParse, HexTextRules) {
    // An empty text is the number 0 and not an error, so a missing key also reads as 0. Callers
    // that cannot use 0, such as the advance with its Step, have to refuse it themselves.
    EXPECT_EQ(RollingCode::parseHex(""), 0u);
    EXPECT_EQ(RollingCode::parseHex(" 0x1F "), 0x1Fu);
    EXPECT_EQ(RollingCode::parseHex("FFFFFFFFFFFFFFFF"), ~0ull);
    EXPECT_EQ(RollingCode::parseHex("00000000000000000001"), 1u);  // leading zeros are no overflow
    // A 1 followed by 16 zeros is 2^64, one more than 64 bits can hold. It is refused and not cut
    // to 0, which would start the serials again.
    EXPECT_EQ(RollingCode::parseHex("10000000000000000"), std::nullopt);
    // Blanks around the number are allowed, but not within it.
    EXPECT_EQ(RollingCode::parseHex("12 34"), std::nullopt);
}

TEST(RollingCodeDialog, FieldsPadCutSplitAndJoin) {
    // Count 1 in a kind-1 dialog with Word_Length 1 shows as 00000001.
    EXPECT_EQ(RollingCode::dialogFields("1", 1, 8), std::vector<std::string>{"00000001"});
    // The arguments after the text are the number of fields and the digits in each. The first
    // field holds the most significant digits.
    EXPECT_EQ(RollingCode::dialogFields("1A2B3C4D", 2, 4), (std::vector<std::string>{"1A2B", "3C4D"}));
    EXPECT_EQ(RollingCode::dialogFields("100", 1, 2), std::vector<std::string>{"00"}) << "the rightmost digits";
    EXPECT_EQ(RollingCode::dialogFields("", 3, 2), (std::vector<std::string>{"00", "00", "00"}));
    EXPECT_EQ(RollingCode::dialogFields("1", 12, 2).size(), 8u) << "never more than 8 fields";
    // 12 in a kind-0 field is stored as 0012.
    EXPECT_EQ(RollingCode::joinDialogFields({"12", "ABCD"}, 4), "0012ABCD");
    // The first field shows the highest digits, and the stamp puts the lowest byte first, so the
    // first field belongs to the last address: 0x0101 for two fields starting at 0x0100.
    EXPECT_EQ(RollingCode::dialogFieldLabel(0x100, 2, 0), "0x0101");
    EXPECT_EQ(RollingCode::dialogFieldLabel(0x100, 2, 1), "0x0100");

    TempDir dir;
    writeFile(dir / "fw.INI", "[Rolling Code]\r\nAddress=0x100\r\nCount=1\r\n");
    // Count is replaced where it stands. Step did not exist and is added after it with the file's
    // own CR LF.
    ASSERT_TRUE(RollingCode::writeDialogValues(dir / "fw.INI", "0012ABCD", "00000001"));
    EXPECT_EQ(readText(dir / "fw.INI"), "[Rolling Code]\r\nAddress=0x100\r\nCount=0012ABCD\r\nStep=00000001\r\n");
}

// A process killed at any moment of an advance leaves the file whole, with
// either the old or the new Count, and never goes back.
TEST(RollingCodeCrash, KillAtAnyPointLeavesOldOrNewCount) {
    TempDir dir;
    const auto path = dir / "fw.INI";
    const std::string head = "; serials\r\n[Rolling Code]\r\nAddress=0x10\r\nByte_Length=4\r\nCount=";
    const std::string tail = "\r\nStep=00000001\r\n[Other]\r\nKeep=1\r\n";
    writeFile(path, encodeText(head + "00000000" + tail, TextEncoding::Utf16Le, true));
    const int chip = ChipIdByName(kKind2Chip);

    std::mt19937 random(12345);
    std::uint64_t last = 0;
    for (int round = 0; round < 40; ++round) {
        // The child says when an advance has completed, so the kill never
        // comes before the first one, however slow the machine is; it then
        // comes at a random moment of the advances that follow.
        int done[2];
        ASSERT_EQ(::pipe2(done, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(done[0]);
            // Never blocks: once the pipe is full, later advances go unsaid.
            (void)::fcntl(done[1], F_SETFL, O_NONBLOCK);
            for (;;) {
                if (!RollingCode::AdvanceRollingCode(path, chip)) ::_exit(3);
                (void)!::write(done[1], "+", 1);
            }
        }
        ::close(done[1]);
        char said = 0;
        const ssize_t got = ::read(done[0], &said, 1);
        ::usleep(static_cast<useconds_t>(random() % 20000));
        ::kill(child, SIGKILL);
        ASSERT_EQ(got, 1) << "the child ended before its first advance completed";
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The read end stays open until the child is gone: closed, the
        // child's next report would end it by SIGPIPE between two advances,
        // and the kill would never land inside one.
        ::close(done[0]);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the child stopped before the kill: an advance failed, or a report ended it";

        const std::string bytes = readText(path);
        const IniFile ini = IniFile::fromBytes(bytes);
        const std::string count = ini.getString("Rolling Code", "Count");
        ASSERT_EQ(count.size(), 8u) << count;
        ASSERT_EQ(bytes, encodeText(head + count + tail, TextEncoding::Utf16Le, true)) << "round " << round;
        const auto value = RollingCode::parseHex(count);
        ASSERT_TRUE(value);
        EXPECT_GE(*value, last) << "the count went back";
        last = *value;
    }
    EXPECT_GE(last, 40u) << "each round completes at least one advance";
}

// Two processes advancing the same file lose no step between them.
TEST(RollingCodeCrash, ConcurrentAdvancesLoseNoStep) {
    TempDir dir;
    const auto path = dir / "fw.INI";
    writeFile(path, "[Rolling Code]\nByte_Length=4\nCount=00000000\nStep=00000001\n");
    const int chip = ChipIdByName(kKind2Chip);
    constexpr int kEach = 100;
    pid_t children[2];
    for (pid_t& child : children) {
        // Both children are started before either is waited for, so that their advances can
        // overlap.
        child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0; i < kEach; ++i) {
                // Exit code 3 marks a failed advance, which the parent turns into a test failure
                // through the exit status.
                if (!RollingCode::AdvanceRollingCode(path, chip)) ::_exit(3);
            }
            ::_exit(0);
        }
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Two children with 100 advances each make 200, which is c8 in hex. If one had read Count
    // before the other wrote it, the sum would be lower.
    EXPECT_EQ(IniFile::load(path).value().getString("Rolling Code", "Count"), "000000c8");
}

// Two stations sharing one file: each holds the folder lock from its stamp
// to its advance, so the second one stamps the value after the first one's.
TEST(RollingCodeCrash, AStationHoldingTheLockKeepsItsValueToItself) {
    TempDir dir;
    const auto path = dir / "fw.INI";
    writeFile(path, "[Rolling Code]\nByte_Length=1\nCount=05\nStep=01\n");
    const int chip = ChipIdByName(kKind2Chip);
    FirmwareImage image;
    image.setChip(kKind2Chip);
    Result<FolderLock> locked = FolderLock::acquire(path);
    ASSERT_TRUE(locked) << locked.error().message;
    // The lock is moved to the heap so that reset can release it at a chosen moment rather than at
    // the end of the scope.
    auto lock = std::make_unique<FolderLock>(std::move(*locked));
    // Stamping leaves Count at 05. Until the advance below is done, another station reading the
    // file would get the same value.
    ASSERT_EQ(RollingCode::ApplyRollingCode(path, image).value().value, 5u);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        lock.reset();  // the inherited copy of the first station's lock is not this station's
        FirmwareImage other;
        other.setChip(kKind2Chip);
        // The lock is kept in a named variable so that it is held through both the stamp and the
        // advance that follow.
        const Result<FolderLock> second = FolderLock::acquire(path);  // waits for the first station
        const auto applied = RollingCode::ApplyRollingCode(path, other);
        // The Locked form is for callers that already hold the folder lock, as here. The stamped
        // value goes back through the exit code, which has room for 8 bits; 255 is kept for a
        // failure.
        if (!applied || !RollingCode::AdvanceRollingCodeLocked(path, chip)) ::_exit(255);
        ::_exit(static_cast<int>(applied->value));
    }
    ::usleep(100000);  // the other station is now waiting for the lock
    // The advance comes before the release. In the other order the waiting station could read 05
    // and stamp it a second time.
    ASSERT_TRUE(RollingCode::AdvanceRollingCodeLocked(path, chip));
    lock.reset();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 6) << "the second device got its own value";
    // The first station took the Count from 05 to 06, and the second stamped 6 and advanced it to
    // 07.
    EXPECT_EQ(IniFile::load(path).value().getString("Rolling Code", "Count"), "07");
}

}  // namespace
}  // namespace isp::config
