// The 8-byte entry's choice of body: by procedure kind, the device's variant
// and how the image's version stamp compares with the device version.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/engine/procedures/Procedures.h"
#include "tests/support/EngineHarness.h"

namespace isp::test {
namespace {

// What the test does to the image before the run: Equal leaves the stamp as the harness made it,
// Empty zeroes its first three bytes, and Differs flips one bit of the third.
enum class Stamp { Equal, Empty, Differs };
// F, P and B stand for a successful run, told apart by the commands it sent. The other two stand
// for a refusal, each with its own message and failure state.
enum class Outcome { F, P, B, Unsupported, Mismatch };

// The row is an index into the chip table, and the variant is the value the simulated device
// reports in version byte 3.
struct SelectionCase {
    int row;
    int variant;
    Stamp stamp;
    Outcome outcome;
};

// What tells the bodies apart on the wire: F reads the code option before the
// encryption command, P sends the encryption command without that read, B
// sends neither.
Outcome observedBody(EngineHarness& h) {
    const auto log = h.device->frameLog();
    // Index 0 is read as "no such transfer" in the two tests below.
    const int encryption = transferIndex(log, true, [](const auto& d) { return isCommand(d, 0x03); });
    const int firstCodeOptionRead = transferIndex(log, true, [](const auto& d) { return isCommand(d, 0x09); });
    if (encryption == 0) return Outcome::B;
    // Without the test for 0, a missing read would count as coming before the encryption command.
    // Read at 3 and encryption at 5 gives F; a read at 7, or none at all, gives P.
    return firstCodeOptionRead != 0 && firstCodeOptionRead < encryption ? Outcome::F : Outcome::P;
}

// Kinds 6 and 8 are absent here and have tests of their own further down, as they follow other
// rules.
const SelectionCase kCases[] = {
    // kind 0: variant 0 or 1 with an equal stamp, or variant 0 with an empty one
    {0, 0, Stamp::Equal, Outcome::F}, {0, 1, Stamp::Equal, Outcome::F}, {0, 0, Stamp::Empty, Outcome::F},
    {0, 1, Stamp::Empty, Outcome::Mismatch}, {0, 0, Stamp::Differs, Outcome::Mismatch},
    {0, 2, Stamp::Equal, Outcome::Unsupported},
    // kind 1: variant 0 -> P, variant 1 -> B
    {1, 0, Stamp::Equal, Outcome::P}, {1, 1, Stamp::Equal, Outcome::B}, {1, 0, Stamp::Empty, Outcome::P},
    {1, 2, Stamp::Equal, Outcome::Unsupported}, {1, 1, Stamp::Differs, Outcome::Mismatch},
    // kinds 2 and 5: an empty stamp does not help
    {2, 0, Stamp::Equal, Outcome::F}, {2, 0, Stamp::Empty, Outcome::Mismatch},
    {2, 1, Stamp::Equal, Outcome::Unsupported},
    {5, 0, Stamp::Equal, Outcome::F}, {5, 0, Stamp::Empty, Outcome::Mismatch},
    {5, 1, Stamp::Equal, Outcome::Unsupported},
    // kind 3
    {3, 0, Stamp::Empty, Outcome::F}, {3, 1, Stamp::Equal, Outcome::Unsupported},
    // kinds 4 and 7: equal -> B, empty -> P
    {4, 0, Stamp::Equal, Outcome::B}, {4, 0, Stamp::Empty, Outcome::P}, {4, 1, Stamp::Equal, Outcome::Unsupported},
    {7, 0, Stamp::Equal, Outcome::B}, {7, 0, Stamp::Empty, Outcome::P}, {7, 0, Stamp::Differs, Outcome::Mismatch},
};

class Selection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(Selection, PicksTheBodyOrRefuses) {
    const SelectionCase& c = GetParam();
    EngineHarness h(c.row, [&](auto& cfg) { cfg.version[3] = static_cast<std::uint8_t>(c.variant); });
    const ISP_ChipParam& p = blockFor(c.row, c.variant);
    std::uint8_t* stamp = h.image.data() + p.stampOffset();
    if (c.stamp == Stamp::Empty) stamp[0] = stamp[1] = stamp[2] = 0, stamp[3] = 0x77;
    if (c.stamp == Stamp::Differs) stamp[2] ^= 0x10;

    const int result = h.run();
    switch (c.outcome) {
        case Outcome::Unsupported:
            EXPECT_EQ(result, 0);
            EXPECT_EQ(h.listener.printed, std::vector<std::string>{"Firmware Version does not match this chip !!"});
            EXPECT_TRUE(h.listener.logged("Command Response :This FW Version. is not supported.  Failed!!"));
            EXPECT_EQ(h.engine.failure_state, FailureState::VariantUnsupported);
            break;
        case Outcome::Mismatch: {
            EXPECT_EQ(result, 0);
            // The system's text, then where the stamp was read and what both sides hold.
            const auto& v = h.engine.device_version;
            const int kind = initialChipRow(c.row).procedure_kind;
            char detail[200];
            std::snprintf(detail, sizeof detail,
                          "The version stamp is read from image bytes 0x%zX to 0x%zX and holds %02X %02X %02X %02X; "
                          "the device reported %02X %02X %02X %02X%s.",
                          p.stampOffset(), p.stampOffset() + 3, stamp[0], stamp[1], stamp[2], stamp[3], v[0], v[1],
                          v[2], v[3], kind == 8 || kind == 10 || kind == 11 ? " (bytes 0 and 1 are compared)" : "");
            EXPECT_EQ(h.listener.printed,
                      (std::vector<std::string>{"Firmware Version in ZT8 file does not match that of USB Device!",
                                                detail}));
            EXPECT_EQ(h.engine.failure_state, FailureState::StampMismatch);
            break;
        }
        default:
            EXPECT_EQ(result, 1);
            EXPECT_EQ(observedBody(h), c.outcome);
            EXPECT_EQ(h.device->paramBlock(), &p) << "parameter block of the variant";
            break;
    }
    if (result == 0) {
        EXPECT_EQ(h.device->counters().erases, 0) << "refused before touching the flash";
    }
}

// gtest wants parameter names that are unique and made of letters, digits and underscores. The
// index at the end keeps them unique; the first case is called "row0_variant0_stampEqual_0".
std::string caseName(const ::testing::TestParamInfo<SelectionCase>& i) {
    const char* stamp = i.param.stamp == Stamp::Equal ? "Equal" : i.param.stamp == Stamp::Empty ? "Empty" : "Differs";
    return "row" + std::to_string(i.param.row) + "_variant" + std::to_string(i.param.variant) + "_stamp" + stamp + "_" +
           std::to_string(i.index);
}

INSTANTIATE_TEST_SUITE_P(ByKindVariantAndStamp, Selection, ::testing::ValuesIn(kCases), caseName);

// The check made before any device is touched (info's warning, the packer's
// refusal) says "no device of the chip takes this image" exactly when every
// device the chip can be, variant 0 or 1 with any byte 2, stops at the
// engine's stamp comparison. Every row of the 8-byte entry, each kind of
// stamp, written where both variants' blocks read it.
TEST(SelectionBeforeTheRun, AStampNoDeviceTakesIsOneTheEngineRefusesOnEveryVariant) {
    int rows = 0;
    for (int row = 0; row < kChipRowCount; ++row) {
        const ISP_ChipInfo& info = initialChipRow(row);
        if (procedureForKind(info.procedure_kind) != runEightByteEntryProcedure) {
            std::vector<std::uint8_t> image(kJobImageBytes, 0xFF);
            EXPECT_TRUE(eightByteEntryStampCanPass(row, image)) << "row " << row << " compares no stamp";
            continue;
        }
        ++rows;
        const std::uint8_t v0 = info.version0, v1 = info.version1;
        const std::array<std::uint8_t, 4> stamps[] = {
            {v0, v1, 0x12, 0x00}, {v0, v1, 0x12, 0x01}, {v0, v1, 0x34, 0x05}, {0x00, 0x00, 0x00, 0x77},
            {0xFF, 0xFF, 0xFF, 0xFF}, {v0, static_cast<std::uint8_t>(v1 ^ 0x01), 0x00, 0x00},
        };
        for (const auto& stamp : stamps) {
            std::vector<std::uint8_t> image = goodImage(row, {v0, v1, stamp[2], 0});
            for (int variant : {0, 1}) {
                if (info.base_param_index + variant >= kParamBlockCount) continue;
                std::copy(stamp.begin(), stamp.end(), image.begin() + blockFor(row, variant).stampOffset());
            }
            bool taken = false;
            for (std::uint8_t variant : {0, 1}) {
                EngineHarness h(row, [&](auto& cfg) { cfg.version = {v0, v1, stamp[2], variant}; });
                h.image = image;
                h.run();
                // By the texts, as kind 6 records no failure state.
                const auto& printed = h.listener.printed;
                const bool refused = std::ranges::any_of(printed, [](const std::string& text) {
                    return text == "Firmware Version in ZT8 file does not match that of USB Device!" ||
                           text == "Firmware Version does not match this chip !!";
                });
                taken = taken || !refused;
            }
            EXPECT_EQ(eightByteEntryStampCanPass(row, image), taken)
                << "row " << row << ", stamp " << int{stamp[0]} << " " << int{stamp[1]} << " " << int{stamp[2]} << " "
                << int{stamp[3]};
        }
    }
    EXPECT_GT(rows, 10);
}

TEST(Selection8, KindsEightTenAndElevenCompareOnlyTheFirstTwoStampBytes) {
    for (int row : {8, 15, 19, 12, 16}) {
        SCOPED_TRACE("row " + std::to_string(row));
        EngineHarness h(row);
        // The device reports another byte 2 than the image's stamp holds.
        h.device->setVersion({h.device->version()[0], h.device->version()[1], 0x05, 0x00});
        EXPECT_EQ(h.run(), 1);
    }
    EngineHarness differs(8);
    differs.image[blockFor(8).stampOffset() + 1] ^= 0x01;
    EXPECT_EQ(differs.run(), 0);
    EXPECT_EQ(differs.engine.failure_state, FailureState::StampMismatch);
}

TEST(Selection8, RowsOfKindEightTakeTheirBodyByRowAndVariant) {
    // Row 8 variant 0 -> S (no code-option page), variant 1 -> K (page); rows 15, 19 variant 1 -> unsupported.
    struct Case {
        // pageFrames is the number of data frames expected beyond the block's own frame_count: 64
        // for row 8 with variant 1, none for variant 0.
        int row, variant, result, pageFrames;
    } cases[] = {{8, 0, 1, 0}, {8, 1, 1, 64}, {15, 1, 0, 0}, {19, 1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row) + " variant " + std::to_string(c.variant));
        EngineHarness h(c.row, [&](auto& cfg) { cfg.version[3] = static_cast<std::uint8_t>(c.variant); });
        EXPECT_EQ(h.run(), c.result);
        // The two bodies of row 8 are told apart by the number of data frames, since both end with
        // result 1.
        if (c.result == 1)
            EXPECT_EQ(h.device->counters().data_frames, blockFor(c.row, c.variant).frame_count + c.pageFrames);
        else
            EXPECT_EQ(h.engine.failure_state, FailureState::VariantUnsupported);
    }
}

TEST(SelectionKind6, OnlyVariantZeroWithAnEqualStampIsProgrammedAndNothingIsRecorded) {
    struct Case {
        int variant;
        bool differs;
        const char* report;
    } cases[] = {{1, false, "Firmware Version does not match this chip !!"},
                 {0, true, "Firmware Version in ZT8 file does not match that of USB Device!"}};
    for (const Case& c : cases) {
        EngineHarness h(6, [&](auto& cfg) { cfg.version[3] = static_cast<std::uint8_t>(c.variant); });
        h.engine.failure_state = static_cast<FailureState>(99);
        // An empty stamp is no excuse on kind 6.
        if (c.differs) std::fill_n(h.image.begin() + static_cast<std::ptrdiff_t>(blockFor(6).stampOffset()), 3, 0);
        EXPECT_EQ(h.run(), 0);
        ASSERT_FALSE(h.listener.printed.empty());
        EXPECT_EQ(h.listener.printed[0], c.report);
        // A mismatch also says where the stamp was read (0x3A8C x 2).
        EXPECT_EQ(h.listener.printed.size(), c.differs ? 2u : 1u);
        if (c.differs) {
            EXPECT_EQ(h.listener.printed[1].rfind("The version stamp is read from image bytes 0x7518 ", 0), 0u);
        }
        EXPECT_EQ(h.engine.failure_state, static_cast<FailureState>(99));
    }
}

}  // namespace
}  // namespace isp::test
