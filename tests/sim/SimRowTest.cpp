// Every chip row's default device, driven through the real command layer:
// it answers as the row expects, an erase gives the block's blank value, and
// programmed frames land in flash exactly as the image holds them so the
// checksums the procedures compare agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/protocol/Protocol.h"
#include "core/image/Checksum.h"
#include "tests/support/SimRig.h"

namespace isp::sim::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

class SimRowTest : public ::testing::TestWithParam<int> {
protected:
    SimRowTest() : rig(firstModelNameOfRow(GetParam())) {}
    const ISP_ChipParam& block() { return chipParams()[rig.row().base_param_index]; }
    int kind() { return rig.row().procedure_kind; }
    SimRig rig;
};

TEST_P(SimRowTest, DefaultDeviceAnswersAsItsRowExpects) {
    const ISP_ChipInfo& row = rig.row();
    ASSERT_EQ(rig.findBootLoader(), 1);
    EXPECT_EQ(rig.transport.device(0)->feature_report_length, row.report_length + 1);

    std::uint8_t version[4] = {}, word1[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    if (kind() == 6) {
        ASSERT_EQ(rig.cmd.enterIspMode(), RETURN_OK);
        ASSERT_EQ(rig.cmd.getVersion2x(version), RETURN_OK);
    } else if (kind() == 9) {
        ASSERT_EQ(rig.cmd.getVersion64(version, word1), RETURN_OK);
        EXPECT_EQ(word1[2], 0x00);  // CS0 marking
        EXPECT_EQ(word1[3], 0x00);
        std::uint32_t check = 0xFFFFFFFF;
        ASSERT_EQ(rig.cmd.checkData64(check), RETURN_OK);
        EXPECT_EQ(check, 0u);
    } else {
        ASSERT_EQ(rig.cmd.getVersion(version), RETURN_OK);
    }
    // Byte 2 is 0 everywhere; byte 3 is the variant as the table holds it
    // initially (3, 2, 1 on rows 9, 10, 11).
    EXPECT_EQ(Bytes(version, version + 4), (Bytes{row.version0, row.version1, 0, row.variant}));

    // The code option of a fresh device is all 0xFF (writable, X'tal bits set).
    Bytes co;
    std::uint8_t buf[32] = {};
    switch (kind()) {
        case 9: break;  // the 64-byte family's procedure never reads it
        case 11: ASSERT_EQ(rig.cmd.getCodeOption64(buf), RETURN_OK), co.assign(buf, buf + 32); break;
        case 6: ASSERT_EQ(rig.cmd.getCodeOption2x(buf), RETURN_OK), co.assign(buf, buf + 8); break;
        case 8:
        case 10: ASSERT_EQ(rig.cmd.getCodeOption4(buf), RETURN_OK), co.assign(buf, buf + 16); break;
        default: ASSERT_EQ(rig.cmd.getCodeOption(buf), RETURN_OK), co.assign(buf, buf + 8); break;
    }
    EXPECT_TRUE(std::all_of(co.begin(), co.end(), [](std::uint8_t b) { return b == 0xFF; }));
}

// Erase -> blank value of the block; program every frame the procedure sends
// -> flash mirrors the image; the device's checksum equals the image's.
TEST_P(SimRowTest, EraseGivesBlankValueAndProgrammedFlashMirrorsTheImage) {
    const ISP_ChipParam& p = block();
    ISP_Command& cmd = rig.cmd;
    SimDevice& dev = rig.device();
    ASSERT_EQ(rig.findBootLoader(), 1);
    const std::uint8_t password[4] = {0x40, 0x71, 0x92, 0x53};
    std::uint16_t sum = 0;

    if (kind() == 9) {
        const std::size_t size = static_cast<std::size_t>(p.image_size_bytes);
        const Bytes image = randomImage(size, 0, 9000u + GetParam());
        // Rows 13 and 14 are programmed without erase or blank check.
        if (GetParam() != 13 && GetParam() != 14) {
            ASSERT_EQ(cmd.codeOptionErase64(), RETURN_OK);
            ASSERT_EQ(cmd.enableErase64(p.erase_start, p.erase_count), RETURN_OK);
            std::uint8_t reply[64] = {};
            ASSERT_TRUE(cmd.readRaw64(reply));
            EXPECT_EQ(protocol::le16(reply + 8), p.blank_checksum);
        }
        ASSERT_EQ(cmd.enableProgram64(p.frame_count), RETURN_OK);
        for (std::size_t i = 0; i < p.frame_count; ++i) ASSERT_TRUE(cmd.writeRaw64(&image[64 * i]));
        std::uint8_t reply[64] = {};
        ASSERT_TRUE(cmd.readRaw64(reply));
        EXPECT_EQ(protocol::le16(reply + 8), WordChecksum(image.data(), size));
        EXPECT_TRUE(dev.flash(0, size) == image);
        return;
    }

    const std::size_t length = static_cast<std::size_t>(p.checksum_length_bytes);
    const std::size_t frame = static_cast<std::size_t>(rig.row().report_length);
    // Where the first data frame starts in the image (and so in flash).
    const std::size_t first = kind() == 6 ? 8 : (frame == 64 ? 0 : 16);
    const Bytes image = randomImage(length, first, 7000u + GetParam());

    if (kind() == 6) {
        ASSERT_EQ(cmd.enterIspMode(), RETURN_OK);
        ASSERT_EQ(cmd.comparePassword2x(password), RETURN_OK);
        ASSERT_EQ(cmd.enableErase2x(p.erase_start, static_cast<std::uint8_t>(p.erase_count)), RETURN_OK);
        ASSERT_EQ(cmd.readEraseResult2x(), RETURN_OK);
        EXPECT_GT(cmd.poll_count, 0);  // the erase answers busy first
        ASSERT_EQ(cmd.getChecksum2x(sum), RETURN_OK);
        EXPECT_EQ(sum, p.blank_checksum);
        ASSERT_EQ(cmd.enableProgram2x(p.frame_count), RETURN_OK);
        for (std::size_t i = 0; i < p.frame_count; ++i) {
            ASSERT_TRUE(cmd.writeRaw8(&image[first + 8 * i]));
            std::uint8_t ack[8] = {};
            ASSERT_TRUE(cmd.readRaw8(ack));
            ASSERT_EQ(ack[4], static_cast<std::uint8_t>(protocol::kAck));
        }
        ASSERT_EQ(cmd.getChecksum2x(sum), RETURN_OK);
    } else {
        ASSERT_EQ(cmd.comparePassword(password), RETURN_OK);
        if (kind() == 11) {
            // No erase command: the code option is written and read back instead.
            std::uint8_t co[32];
            for (int i = 0; i < 32; ++i) co[i] = static_cast<std::uint8_t>(0xA0 + i);
            ASSERT_EQ(cmd.setEncryption64Long(co), RETURN_OK);
            std::uint8_t back[32] = {};
            ASSERT_EQ(cmd.getCodeOption64(back), RETURN_OK);
            EXPECT_EQ(0, std::memcmp(co, back, 32));
        } else {
            ASSERT_EQ(cmd.enableErase(p.erase_start, static_cast<std::uint8_t>(p.erase_count)), RETURN_OK);
            ASSERT_EQ(cmd.readEraseResult(), RETURN_OK);
        }
        ASSERT_EQ(cmd.getChecksum(sum), RETURN_OK);
        EXPECT_EQ(sum, p.blank_checksum);
        ASSERT_EQ(cmd.enableProgram(kind() == 11 ? 0 : 8, p.frame_count), RETURN_OK);
        for (std::size_t i = 0; i < p.frame_count; ++i) {
            const std::uint8_t* data = &image[first + frame * i];
            ASSERT_TRUE(frame == 8 ? cmd.writeRaw8(data) : cmd.writeRaw64(data));
        }
        ASSERT_EQ(cmd.getChecksum(sum), RETURN_OK);
    }
    EXPECT_EQ(sum, ByteChecksum(image.data(), length));
    EXPECT_TRUE(dev.flash(0, length) == image);
    EXPECT_FALSE(dev.blank());
    EXPECT_EQ(dev.counters().data_frames, p.frame_count);
}

std::string rowName(const ::testing::TestParamInfo<int>& info) { return "Row" + std::to_string(info.param); }

INSTANTIATE_TEST_SUITE_P(AllRows, SimRowTest, ::testing::Range(0, kChipRowCount), rowName);

// Row 21's blank value is the word sum of an all-zero array; every other
// kind 9 row that blank-checks erases to 0xFF. (Row 13 never erases: no
// uniform erased value gives its table value.)
TEST(SimKind9, ErasedValueReproducesEveryBlankChecksumThatIsChecked) {
    for (int row = 0; row < kChipRowCount; ++row) {
        if (initialChipRow(row).procedure_kind != 9 || row == 13 || row == 14) continue;
        const ISP_ChipParam& p = chipParams()[initialChipRow(row).base_param_index];
        const SimDeviceConfig c = SimDeviceConfig::forRow(row);
        const Bytes erased(static_cast<std::size_t>(p.image_size_bytes), c.erased_value);
        EXPECT_EQ(WordChecksum(erased.data(), erased.size()), p.blank_checksum) << "row " << row;
    }
}

// The code-option pages of rows 8, 15 and 19 (at word 0x0F00) and row 12 (at
// word 0x3F00): erase, the 0xFE00 blank sum, program, the area checksum, and
// the code option words read back from the page's last 16 bytes.
struct PageCase {
    const char* model;
    std::uint16_t pageWord;    // erase a; 0 = the row does not erase the page
    std::uint16_t programWord; // enable-program a
    std::uint16_t frames;
};

class SimCodeOptionPage : public ::testing::TestWithParam<PageCase> {};

TEST_P(SimCodeOptionPage, ErasesProgramsAndSumsThePage) {
    const PageCase& c = GetParam();
    SimRig rig(c.model);
    ASSERT_EQ(rig.findBootLoader(), 1);
    ISP_Command& cmd = rig.cmd;
    const std::size_t frame = static_cast<std::size_t>(rig.row().report_length);
    const std::size_t start = 2u * c.programWord;
    const std::size_t pageEnd = (start / 512 + 1) * 512;
    const Bytes data = randomImage(frame * c.frames, 0, 42);

    std::uint16_t sum = 0;
    if (c.pageWord) {
        // Dirty the page first so the erase has something to do.
        rig.device().loadFlash(2u * c.pageWord, Bytes(512, 0x12));
        ASSERT_EQ(cmd.enableErase(c.pageWord, 1), RETURN_OK);
        ASSERT_EQ(cmd.getAreaChecksum(c.pageWord, sum), RETURN_OK);
        EXPECT_EQ(sum, 0xFE00);
    }
    ASSERT_EQ(cmd.enableProgram(c.programWord, c.frames), RETURN_OK);
    for (std::size_t i = 0; i < c.frames; ++i)
        ASSERT_TRUE(frame == 8 ? cmd.writeRaw8(&data[8 * i]) : cmd.writeRaw64(&data[64 * i]));
    ASSERT_EQ(cmd.getAreaChecksum(c.programWord, sum), RETURN_OK);
    EXPECT_EQ(sum, ByteChecksum(rig.device().flash(start, pageEnd - start).data(), pageEnd - start));
    EXPECT_TRUE(rig.device().flash(start, data.size()) == data);
    // The code option words are the page's last 16 bytes.
    std::uint8_t co[16] = {};
    ASSERT_EQ(cmd.getCodeOption4(co), RETURN_OK);
    const std::size_t n = std::min<std::size_t>(16, data.size());
    EXPECT_EQ(0, std::memcmp(co + 16 - n, &data[data.size() - n], n));
}

INSTANTIATE_TEST_SUITE_P(Pages, SimCodeOptionPage,
                         ::testing::Values(PageCase{"ZT8A26", 0x0F00, 0x0F00, 64},  // row 8, whole page
                                           PageCase{"ZT8A26", 0, 0x0FFC, 1},        // row 8, tail frame
                                           PageCase{"ZT8A28", 0, 0x0FFC, 1},        // row 15
                                           PageCase{"ZTKA01", 0, 0x0FFC, 1},        // row 19
                                           PageCase{"ZT8A27", 0x3F00, 0x3F00, 8}));  // row 12

// The main-array erase leaves the code-option page alone (the procedures
// read the code option after programming and rebuild the page from it).
TEST(SimCodeOption, MainEraseKeepsTheCodeOptionPage) {
    SimRig rig("ZT8A26:co14=0x00");
    ASSERT_EQ(rig.findBootLoader(), 1);
    const ISP_ChipParam& p = chipParams()[rig.row().base_param_index];
    ASSERT_EQ(rig.cmd.enableErase(p.erase_start, static_cast<std::uint8_t>(p.erase_count)), RETURN_OK);
    std::uint8_t co[16] = {};
    ASSERT_EQ(rig.cmd.getCodeOption4(co), RETURN_OK);
    EXPECT_EQ(co[14], 0x00);
    EXPECT_EQ(co[13], 0xFF);
}

// 8-byte code option: two frames write words 0 and 1, two frames read them back.
TEST(SimCodeOption, WordsWrittenByTwoFramesReadBack) {
    for (const char* model : {"ZT8A01", "ZT8A24"}) {
        SimRig rig(model);
        ASSERT_EQ(rig.findBootLoader(), 1);
        const std::uint8_t co[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        std::uint8_t back[8] = {};
        if (rig.row().procedure_kind == 6) {
            ASSERT_EQ(rig.cmd.setCodeOption2x(co), RETURN_OK);
            ASSERT_EQ(rig.cmd.getCodeOption2x(back), RETURN_OK);
        } else {
            ASSERT_EQ(rig.cmd.setCodeOption(co), RETURN_OK);
            ASSERT_EQ(rig.cmd.getCodeOption(back), RETURN_OK);
        }
        EXPECT_EQ(0, std::memcmp(co, back, 8)) << model;
    }
}

// The 64-byte family's marking: 0x03 writes bytes 2..3, the version reply
// carries them in its second word, and the code-option erase blanks them.
TEST(SimKind9, SetEncryptionWritesTheSecurityMarking) {
    SimRig rig("ZT32A01");
    ASSERT_EQ(rig.findBootLoader(), 1);
    const std::uint8_t word[4] = {0x11, 0x22, 0xAA, 0x55};
    ASSERT_EQ(rig.cmd.setEncryption64(word), RETURN_OK);
    std::uint8_t w0[4], w1[4];
    ASSERT_EQ(rig.cmd.getVersion64(w0, w1), RETURN_OK);
    EXPECT_EQ(w1[2], 0xAA);
    EXPECT_EQ(w1[3], 0x55);
    EXPECT_EQ(w1[0], 0x00);  // the device's own bytes are kept
    ASSERT_EQ(rig.cmd.codeOptionErase64(), RETURN_OK);
    EXPECT_EQ(rig.device().marking(), (std::array<std::uint8_t, 2>{0xFF, 0xFF}));
}

// What the host never sends keeps the erased value, so an image must hold the
// erased value there for its checksum to match the device's.
TEST(SimFlash, HeadBytesStayErasedAndCountInTheChecksum) {
    SimRig rig("ZT8A01");
    ASSERT_EQ(rig.findBootLoader(), 1);
    const ISP_ChipParam& p = chipParams()[0];
    Bytes image = randomImage(static_cast<std::size_t>(p.checksum_length_bytes), 16, 5);
    image[3] = 0x00;  // a head byte the device never receives
    ASSERT_EQ(rig.cmd.enableErase(0, static_cast<std::uint8_t>(p.erase_count)), RETURN_OK);
    ASSERT_EQ(rig.cmd.enableProgram(8, p.frame_count), RETURN_OK);
    for (std::size_t i = 0; i < p.frame_count; ++i) ASSERT_TRUE(rig.cmd.writeRaw8(&image[16 + 8 * i]));
    std::uint16_t sum = 0;
    ASSERT_EQ(rig.cmd.getChecksum(sum), RETURN_OK);
    EXPECT_EQ(rig.device().flash(0, 16), Bytes(16, 0xFF));
    EXPECT_EQ(sum, static_cast<std::uint16_t>(ByteChecksum(image.data(), image.size()) + 0xFF));
}

}  // namespace
}  // namespace isp::sim::test
