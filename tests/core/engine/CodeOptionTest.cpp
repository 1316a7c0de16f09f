// Code option paths of the 8-byte bodies, the kind 8 page rewrite and the
// kind 10 and 11 code options: the X'tal question, the security bits, a code
// option that does not take, and what ends up in the device.
#include <gtest/gtest.h>

#include "core/engine/procedures/CodeOptionPage.h"
#include "tests/support/EngineHarness.h"
#include "core/image/Checksum.h"

namespace isp::test {
namespace {

// Both runs use the same device and differ only in the answer given. No makes run() return 0
// without a WM_ISP_ERROR and without a recorded state, so a declined question does not count as an
// error. Yes carries the run through to result 1.
TEST(Xtal, DisagreeingOscillatorBitsAskAndNoEndsTheRunSilently) {
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        // Device byte 6 = 0x00: X'tal bits (mask 0x30) differ from the image's 0xFF; security bits clear too.
        EngineHarness h(0, [](auto& c) { c.code_option[6] = 0x00; }, 2);
        h.sink.setAnswer(yes);
        EXPECT_EQ(h.run(), yes ? 1 : 0);
        ASSERT_EQ(h.sink.entries.size(), 1u);
        EXPECT_TRUE(h.sink.entries[0].question) << "asked even in report mode 2";
        EXPECT_EQ(h.sink.entries[0].text, "X'tal setting in code option does not match!! Do you want to continue?");
        EXPECT_EQ(h.sink.entries[0].caption, "Error");
        if (!yes) {
            EXPECT_TRUE(h.listener.values(WM_ISP_ERROR).empty());
            EXPECT_EQ(h.engine.failure_state, FailureState::None);
            // The question has to come before the chip erase, so that a No leaves the firmware in
            // the chip as it was.
            EXPECT_EQ(h.device->counters().erases, 0);
        } else {
            // Byte 6 = 0x00 trips two checks. Answering Yes gets past the X'tal bits, and the
            // clear security bits then record a state without failing the run.
            EXPECT_EQ(h.engine.failure_state, FailureState::CodeOptionLocked) << "security bits were clear as well";
        }
    }
}

TEST(Xtal, OnlyBodyFAsksAndOnlyTheMaskedBitsCount) {
    // Row 0's X'tal mask is 0x30: bits outside it may differ freely.
    EngineHarness masked(0, [](auto& c) { c.code_option[6] = 0xFF & ~0x01; });
    // Device byte 0xFE and image byte 0xFF both give 0x30 under the mask, so the difference in bit
    // 0 raises no question.
    EXPECT_EQ(masked.run(), 1);
    EXPECT_TRUE(masked.sink.entries.empty());
    // Body P (row 1) has no code option read and no question.
    EngineHarness bodyP(1, [](auto& c) { c.code_option[6] = 0x00; });
    EXPECT_EQ(bodyP.run(), 1);
    EXPECT_TRUE(bodyP.sink.entries.empty());
}

TEST(CodeOption8, SecurityBitsAndAWriteThatDoesNotTakeLetTheRunSucceedWithAState) {
    struct Case {
        const char* name;
        int row;
        std::function<void(sim::SimDeviceConfig&)> device;
        // State expected beside a run result of 1. In the first case byte 6 is 0x32, and 0x32 &
        // 0x42 = 0x02 falls short of 0x42, hence state 24. The row 6 case logs the same line but
        // records nothing.
        int state;
        const char* log;
        bool written;
    } cases[] = {
        // Byte 6 keeps the X'tal bits (0x30) but not all security bits (0x42).
        {"security bits clear", 0, [](auto& c) { c.code_option[6] = 0x30 | 0x02; }, 24,
         "Security bit is Enabled. Code Option can not be updated!!", false},
        {"security bits clear, 0x2x set", 6, [](auto& c) { c.code_option[6] = 0xE0; }, 0,
         "Security bit is Enabled. Code Option can not be updated!!", false},
        {"write ignored", 3, [](auto& c) { c.faults.ignore_code_option_write = true; }, 23,
         "Update Code Option failed!!", false},
        {"written", 4, {}, 0, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness h(c.row, c.device);
        // Taken before the run, because an unwritten code option is proved by comparing the
        // device's bytes before and after, not by the log line alone.
        const auto before = h.device->codeOption();
        EXPECT_EQ(h.run(), 1);
        EXPECT_EQ(static_cast<int>(h.engine.failure_state), c.state);
        if (c.log) {
            EXPECT_TRUE(h.listener.logged(c.log));
        }
        const auto after = h.device->codeOption();
        if (c.written) {
            EXPECT_TRUE(std::equal(kImageCodeOption.begin(), kImageCodeOption.end(), after.begin()));
        } else {
            EXPECT_EQ(after, before);
        }
    }
}

// Page bytes 0x1F0..0x1FF as body K rebuilds them.
std::array<std::uint8_t, 16> rebuiltTail(int row, const std::array<std::uint8_t, 32>& co, const std::uint8_t* img) {
    const bool row8 = row == 8;
    std::array<std::uint8_t, 16> t{};
    // Bytes 0 to 7 and byte 10 are the device's own. Bytes 8, 9, 12, 13 and 15 come from the
    // image, and bytes 11 and 14 mix the two.
    for (int i = 0; i < 8; ++i) t[i] = co[i];
    t[8] = img[0x1FF8];
    t[9] = img[0x1FF9];
    t[10] = co[10];
    // Bits set in the first mask come from the device, the others from the image. Off row 8, an
    // image byte 0xFF and a device byte 0x0B give 0xFF & (0x0B | 0x84) = 0x8F. On row 8 only bit 0
    // is the device's.
    t[11] = static_cast<std::uint8_t>((img[0x1FFB] | (row8 ? 0x01 : 0x7B)) & (co[11] | (row8 ? 0xFE : 0x84)));
    t[12] = img[0x1FFC];
    t[13] = img[0x1FFD];
    // Off row 8 the high half is the device's and the low half the image's. On row 8 the masks
    // overlap in bit 4, which therefore comes out set, and bit 7 is set only if both sources have
    // it; bits 5 and 6 are the device's.
    t[14] = static_cast<std::uint8_t>((img[0x1FFE] | (row8 ? 0x70 : 0xF0)) & (co[14] | (row8 ? 0x1F : 0x0F)));
    t[15] = img[0x1FFF];
    return t;
}

TEST(CodeOptionPage, Row8RewritesTheWholePageAndRows15And19OnlyItsLastFrame) {
    // The sixteen values all differ, so a byte taken from the wrong position shows up in the
    // comparison.
    const std::array<std::uint8_t, 16> deviceCo{0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                                                0x98, 0xA9, 0xBA, 0x0B, 0xDC, 0xED, 0x5E, 0x3F};
    for (int row : {8, 15, 19}) {
        SCOPED_TRACE("row " + std::to_string(row));
        const int variant = row == 8 ? 1 : 0;
        EngineHarness h(row, [&](auto& c) {
            c.version[3] = static_cast<std::uint8_t>(variant);
            std::copy(deviceCo.begin(), deviceCo.end(), c.code_option.begin());
        });
        std::array<std::uint8_t, 32> co{};
        std::copy(deviceCo.begin(), deviceCo.end(), co.begin());
        // Worked out before run(), so the expectation rests on the image and code option as they
        // went in.
        const auto tail = rebuiltTail(row, co, h.image.data());
        ASSERT_EQ(h.run(), 1);
        EXPECT_TRUE(h.listener.logged("Security bit is disable. Code Option will be updated!!"));
        EXPECT_TRUE(h.listener.logged("Code Option Data Verify OK!!"));
        const auto page = h.device->flash(0x1E00, 512);
        if (row == 8) {
            EXPECT_TRUE(h.listener.logged("Code Option Blank Check OK!!"));
            const auto& tmpl = codeOptionPageTemplate();
            EXPECT_TRUE(std::equal(tmpl.begin(), tmpl.begin() + 0x1F0, page.begin())) << "our page content";
        } else {
            EXPECT_FALSE(h.listener.logged("Code Option Blank Check OK!!")) << "no page erase";
        }
        // Index 0x1F0 in the page is address 0x1FF0. Row 8 is compared from there over all 16 tail
        // bytes; the other rows from 0x1F8, which is tail index 8, over the last 8.
        const std::size_t from = row == 8 ? 0x1F0 : 0x1F8;
        EXPECT_TRUE(std::equal(page.begin() + static_cast<std::ptrdiff_t>(from), page.end(),
                               tail.begin() + static_cast<std::ptrdiff_t>(from - 0x1F0)));
    }
}

TEST(CodeOptionPage, SecurityBitOfByte14ClearSkipsTheRewrite) {
    for (int row : {15, 12}) {
        SCOPED_TRACE("row " + std::to_string(row));
        EngineHarness h(row, [](auto& c) { c.code_option[14] = 0x00; });
        const auto before = h.device->flash(row == 12 ? 0x7E00 : 0x1E00, 512);
        // Total erases expected over the whole run. A further erase for the code option would
        // raise the count above 1 on row 12 or above 0 on row 15.
        const int erases = row == 12 ? 1 : 0;
        ASSERT_EQ(h.run(), 1);
        EXPECT_TRUE(h.listener.logged("Security bit is Enabled. Code Option can not be updated!!"));
        EXPECT_FALSE(h.listener.logged("Security bit is disable. Code Option will be updated!!"));
        EXPECT_EQ(h.device->flash(row == 12 ? 0x7E00 : 0x1E00, 512), before);
        EXPECT_EQ(h.device->counters().erases, erases) << "no code-option area erase";
        // Equal to the block's frame count, so no extra frame was sent for the code option.
        EXPECT_EQ(h.device->counters().data_frames, blockFor(row).frame_count);
        EXPECT_EQ(h.listener.values(WM_ISP_PROGRESS).back(), 100);
    }
}

TEST(CodeOption10, TheAreaIsPatchedFromTheDeviceAndWrittenFromACopy) {
    const std::array<std::uint8_t, 16> deviceCo{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                                0x09, 0x0A, 0x0B, 0xFD, 0x0D, 0x0E, 0xFF, 0x0F};
    EngineHarness h(12, [&](auto& c) { std::copy(deviceCo.begin(), deviceCo.end(), c.code_option.begin()); });
    // Serves twice: it proves that the run leaves the caller's image alone, and it supplies the
    // image bytes expected in the area.
    const std::vector<std::uint8_t> before = h.image;
    ASSERT_EQ(h.run(), 1);
    EXPECT_EQ(h.image, before);
    const auto area = h.device->flash(0x7E00, 512);
    for (int i = 0; i < 0x1F0; ++i) ASSERT_EQ(area[i], before[0x7E00 + i]) << i;
    for (int i = 0; i < 11; ++i) EXPECT_EQ(area[0x1F0 + i], deviceCo[i]) << i;
    // The low two bits stay the device's and the upper six come from the image. Device byte 0xFD
    // contributes 0x01.
    EXPECT_EQ(area[0x1FB], (deviceCo[11] & 0x03) | (before[0x7FFB] & 0xFC));
    EXPECT_EQ(area[0x1FC], deviceCo[12]);
    EXPECT_EQ(area[0x1FD], deviceCo[13]);
    EXPECT_EQ(area[0x1FE], before[0x7FFE]);
    EXPECT_EQ(area[0x1FF], before[0x7FFF]);
}

TEST(CodeOption11, AMismatchStopsBeforeAnyDataFrameAndTurningBitZeroOnWaits) {
    EngineHarness mismatch(16, [](auto& c) { c.faults.ignore_code_option_write = true; });
    EXPECT_EQ(mismatch.run(), 0);
    // No data frame may have gone out, which shows that this kind writes and checks the code
    // option ahead of the firmware.
    EXPECT_EQ(mismatch.device->counters().data_frames, 0);
    EXPECT_EQ(mismatch.engine.failure_state, FailureState::CodeOptionVerify);

    for (const bool turnsOn : {false, true}) {
        // Code option byte 31 corresponds to image byte 0x3FE0 + 31 = 0x3FFF. The image has bit 0
        // set, so a device byte of 0x00 means the write turns it on, while 0x01 means it was on
        // already.
        EngineHarness h(16, [&](auto& c) { c.code_option[31] = turnsOn ? 0x00 : 0x01; });
        h.image[0x3FFF] |= 0x01;
        EngineHarness plain(16);
        plain.image[0x3FFF] |= 0x01;
        ASSERT_EQ(h.run(), 1);
        ASSERT_EQ(plain.run(), 1);
        // Subtracting the plain run cancels the waits common to both, leaving just the extra 3300
        // ms.
        EXPECT_EQ(h.spunMs() - plain.spunMs(), turnsOn ? 3300 : 0);
        EXPECT_TRUE(std::equal(h.image.begin() + 0x3FE0, h.image.begin() + 0x4000, h.device->codeOption().begin()));
    }
}

}  // namespace
}  // namespace isp::test
