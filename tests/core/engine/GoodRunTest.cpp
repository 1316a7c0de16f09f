// Every chip row, programmed with a good image on a fresh simulated device:
// the flash holds exactly the bytes the data frames carry, the run verifies,
// the code option (or security marking) ends as the procedure writes it, and
// the waits add up to what the protocol mandates, in virtual time.
#include <gtest/gtest.h>

#include <cstring>

#include "core/engine/procedures/CodeOptionPage.h"
#include "tests/support/EngineHarness.h"
#include "core/image/Checksum.h"

namespace isp::test {
namespace {

struct Waits {
    std::int64_t delays_ms;  // sum of delay(ms) arguments: each sleeps ms and busy-waits ms
    std::int64_t spins_ms;   // busy-waits outside delay()
};

// The waits a good run of `row` must take on a default simulated device,
// written out per body from the command table (delay per command) and the
// bodies' busy-waits. N = frame count, E = erase step, P = program step.
Waits mandatedWaits(int row, const ISP_Job& job, const sim::SimDeviceConfig& device) {
    const ISP_ChipInfo& info = initialChipRow(row);
    const ISP_ChipParam& p = blockFor(row);
    const std::int64_t n = p.frame_count, e = job.erase_step_ms, pr = job.program_step_ms;
    const std::int64_t boot = 10, version8 = 5, password8 = 5, encryption8 = 5, checksum8 = 150, program8 = 5,
                       setCodeOption8 = 50;
    switch (info.procedure_kind) {
        case 0:
        case 2:
        case 3:
        case 5:  // body F
        case 1:  // body P: no code option read (no wait of its own), same delays
            return {boot + version8 + password8 + encryption8 + checksum8 + program8 + setCodeOption8 + checksum8,
                    100 * e + n * pr};
        case 4:
        case 7:  // body B: P without encryption
            return {boot + version8 + password8 + checksum8 + program8 + setCodeOption8 + checksum8, 100 * e + n * pr};
        case 6: {  // body X: each 0x2x command = its wait + the poll's delay(10)
            const std::int64_t poll = 10, cmd = 5 + poll;
            const std::int64_t eraseResult = poll + 10 * device.erase_busy_polls;
            const std::int64_t checksum2x = 80 + poll, getCo2x = 2 * cmd, setCo2x = cmd + (50 + poll);
            return {boot + cmd /*enter ISP*/ + cmd /*version*/ + cmd /*password*/ + getCo2x + cmd /*encryption*/ +
                        eraseResult + checksum2x + cmd /*enable program*/ + getCo2x + setCo2x + getCo2x + checksum2x,
                    100 * e + n * pr};
        }
        case 8:
            if (row == 8)  // body S
                return {boot + version8 + password8 + checksum8 + program8 + checksum8, 100 * e + n * pr};
            // body K on rows 15, 19: no erase; the page's last frame and its area checksum
            return {boot + version8 + password8 + program8 + checksum8 + program8 + checksum8, n * pr + pr};
        case 10:
            return {boot + version8 + password8 + checksum8 + program8 + checksum8 + checksum8 + program8 + checksum8,
                    100 * e + n * 2 * pr + 10 * e + 8 * pr};
        case 11:
            return {boot + version8 + password8 + 10 + 10 /*32-byte code option*/ + program8 + checksum8, n * pr};
        case 9: {
            const std::int64_t d10 = 10, mark = 2 * d10;
            std::int64_t delays = boot + d10 /*version*/;
            std::int64_t spins = 0;
            if (row == 13 || row == 14) {
                delays += (row == 14 ? mark : 0) + d10 /*enable program*/ + (row == 13 ? mark : 0);
                spins += 20 + n * pr;
            } else {
                const bool before = row >= 17, after = row <= 11;
                delays += mark /*code-option erase*/ + (before ? mark : 0) + d10 /*erase*/ + d10 /*program*/ +
                          (after ? mark : 0);
                spins += 100 * p.kind9_area * e;
                spins += p.kind9_flag ? (n / 8) * 8 + 120 : n * pr;
            }
            return {delays, spins};
        }
    }
    return {-1, -1};
}

// The log lines after the banner and the stages of a good run of `row` on a
// default device (code option all ones: security bits set, so every code
// option rewrite runs).
struct RunTrail {
    std::vector<std::string> logs;
    std::vector<int> stages;
};

RunTrail goodTrail(int row) {
    const std::string erased = "Chip Erase OK!!", blank = "Blank Check OK!!", program = "Program OK!!",
                      verified = "Data Verify OK!!", rewrite = "Security bit is disable. Code Option will be updated!!",
                      coBlank = "Code Option Blank Check OK!!", coVerified = "Code Option Data Verify OK!!";
    switch (initialChipRow(row).procedure_kind) {
        case 8:
            if (row == 8) return {{erased, blank, program, verified}, {0, 1}};  // body S
            return {{program, rewrite, coVerified, verified}, {0, 1}};           // body K without page erase
        case 9:
            if (row == 13 || row == 14) return {{program, verified}, {1}};
            return {{blank, program, verified}, {0, 1}};
        case 10: return {{erased, blank, program, rewrite, coBlank, coVerified, verified}, {0, 1}};
        case 11: return {{coVerified, program, verified}, {1}};
        default: return {{erased, blank, program, verified}, {0, 1}};
    }
}

class GoodRun : public ::testing::TestWithParam<int> {};

TEST_P(GoodRun, ProgramsExactlyTheSentBytesVerifiesAndWaitsTheMandatedTime) {
    const int row = GetParam();
    EngineHarness h(row);
    const ISP_ChipInfo& info = initialChipRow(row);
    const ISP_ChipParam& p = blockFor(row);
    const ImageLayout layout = layoutFor(row);

    const std::vector<std::uint8_t> before = h.image;
    ASSERT_EQ(h.run(), 1) << "row " << row;
    EXPECT_TRUE(h.image == before) << "the job's image is never written";

    // One done, last, with the result; no failure text anywhere.
    ASSERT_FALSE(h.listener.entries.empty());
    EXPECT_EQ(h.listener.entries.back().kind, WM_ISP_DONE);
    EXPECT_EQ(h.listener.values(WM_ISP_DONE), std::vector<int>{1});
    EXPECT_TRUE(h.listener.printed.empty());
    EXPECT_TRUE(h.sink.entries.empty());
    EXPECT_TRUE(h.listener.logged("Data Verify OK!!"));
    EXPECT_TRUE(h.listener.logged("Program OK!!"));
    EXPECT_EQ(h.engine.failure_state, FailureState::None);
    EXPECT_EQ(h.engine.progress_value, 100);

    // Flash: the frames' bytes, in place; what was not sent stays erased.
    const auto flash = h.device->flash(0, layout.sent_end);
    ASSERT_EQ(flash.size(), layout.sent_end);
    EXPECT_TRUE(std::equal(flash.begin() + static_cast<std::ptrdiff_t>(layout.sent_begin), flash.end(),
                           h.image.begin() + static_cast<std::ptrdiff_t>(layout.sent_begin)));
    for (std::size_t i = 0; i < layout.sent_begin; ++i) EXPECT_EQ(flash[i], 0xFF) << "byte " << i;
    const int extraFrames = info.procedure_kind == 10 ? 8 : info.procedure_kind == 8 && row != 8 ? 1 : 0;
    EXPECT_EQ(h.device->counters().data_frames, p.frame_count + extraFrames);

    // The code option as each kind leaves it.
    const auto co = h.device->codeOption();
    switch (info.procedure_kind) {
        case 8: {
            if (row == 8) break;  // body S leaves the code option alone
            // Rows 15, 19: the page's last frame, rebuilt from device code option and image.
            const auto tail = h.device->flash(kPageTailOffset, 8);
            std::array<std::uint8_t, 8> expected{};
            const std::uint8_t* img = h.image.data() + kPageTailOffset;
            expected = {img[0], img[1], 0xFF, static_cast<std::uint8_t>((img[3] | 0x7B) & (0xFF | 0x84)), img[4],
                        img[5], static_cast<std::uint8_t>((img[6] | 0xF0) & (0xFF | 0x0F)), img[7]};
            EXPECT_TRUE(std::equal(tail.begin(), tail.end(), expected.begin()));
            break;
        }
        case 9: {
            const int word = row <= 11 ? 0xFFFF : row == 13 || row == 14 || row == 21 ? 0x0000 : 0xFFFF;
            // Rows 17..22 write it before the erase, 9..11 after verify, 13 after verify (level changed),
            // 14 in the entry: every row ends marked with the CS0 word of its column.
            EXPECT_EQ(h.device->marking()[0], word & 0xFF);
            EXPECT_EQ(h.device->marking()[1], word >> 8);
            break;
        }
        case 10: {
            const auto area = h.device->flash(kKind10AreaOffset, 512);
            std::vector<std::uint8_t> expected(h.image.begin() + kKind10AreaOffset,
                                               h.image.begin() + kKind10AreaOffset + 512);
            // Device code option (erased: 0xFF) patched into 0x7FF0..0x7FFD.
            for (int i = 0; i < 11; ++i) expected[0x1F0 + i] = 0xFF;
            expected[0x1FB] = static_cast<std::uint8_t>(0x03 | (expected[0x1FB] & 0xFC));
            expected[0x1FC] = expected[0x1FD] = 0xFF;
            EXPECT_EQ(area, expected);
            break;
        }
        case 11:
            EXPECT_TRUE(std::equal(co.begin(), co.end(), h.image.begin() + kCodeOption32Offset));
            break;
        default:
            EXPECT_TRUE(std::equal(kImageCodeOption.begin(), kImageCodeOption.end(), co.begin()));
            break;
    }

    // The first data frame carries the first sent bytes.
    const auto frames = h.device->writtenFrames();
    const auto first = std::find_if(frames.begin(), frames.end(), [&](const std::vector<std::uint8_t>& f) {
        return std::equal(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(layout.frame_bytes),
                          h.image.begin() + static_cast<std::ptrdiff_t>(layout.sent_begin));
    });
    EXPECT_NE(first, frames.end());

    const RunTrail trail = goodTrail(row);
    std::vector<std::string> logs = h.listener.logs();
    ASSERT_FALSE(logs.empty());
    logs.erase(logs.begin());  // the banner
    EXPECT_EQ(logs, trail.logs);
    EXPECT_EQ(h.listener.values(WM_ISP_STAGE), trail.stages);

    const Waits w = mandatedWaits(row, h.job, h.device->config());
    EXPECT_EQ(h.sleptMs(), w.delays_ms) << "row " << row;
    EXPECT_EQ(h.spunMs(), w.delays_ms + w.spins_ms) << "row " << row;
}

INSTANTIATE_TEST_SUITE_P(EveryChipRow, GoodRun, ::testing::Range(0, kChipRowCount),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return "row" + std::to_string(i.param) + "_" + initialChipRow(i.param).family;
                         });

}  // namespace
}  // namespace isp::test
