#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/ReportDescriptor.h"

namespace isp {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Boot keyboard as the HID class definition's example gives it: 8-byte input
// report, 1-byte LED output report, no feature report, no report IDs.
const Bytes kBootKeyboard = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01,              // Generic Desktop / Keyboard, Application
    0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00,  // modifier keys
    0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02,  //   8 x 1 bit input
    0x95, 0x01, 0x75, 0x08, 0x81, 0x01,              //   reserved byte
    0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01,  // LEDs
    0x29, 0x05, 0x91, 0x02,                          //   5 x 1 bit output
    0x95, 0x01, 0x75, 0x03, 0x91, 0x01,              //   3 bits padding
    0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65,  // key array
    0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00,  //   6 x 8 bit input
    0xC0,
};

// Vendor-defined page device with one 8-byte feature report (the 8-byte ISP
// family's boot loader looks like this).
const Bytes kVendor8 = {
    0x06, 0x00, 0xFF,  // Usage Page (Vendor 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x08,        //   Report Count (8)
    0x09, 0x01,        //   Usage (1)
    0xB1, 0x02,        //   Feature (Data, Var, Abs)
    0xC0,              // End Collection
};

// Vendor page with 64-byte input, output and feature reports. The feature
// item uses a 2-byte data field, and a long item sits in the middle.
const Bytes kVendor64 = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,  // Vendor 0xFF00 / 1, Application
    0x15, 0x00, 0x26, 0xFF, 0x00,              //   0..255
    0x75, 0x08, 0x95, 0x40,                    //   8 bits x 64
    0x09, 0x02, 0x81, 0x02,                    //   Input
    0xFE, 0x02, 0x10, 0xAA, 0xBB,              //   long item, skipped
    0x09, 0x03, 0x91, 0x02,                    //   Output
    0x09, 0x04, 0xB2, 0x02, 0x01,              //   Feature (Data, Var, Abs, Buffered Bytes)
    0xC0,
};

// Mouse on report ID 1, then a vendor collection with a feature report on ID
// 2 (declared first), a longer one on ID 3, input on ID 2 and, inside a
// Push/Pop pair, input on ID 4.
const Bytes kWithReportIds = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01,                          // Generic Desktop / Mouse, Application
    0x85, 0x01,                                                  //   Report ID 1
    0x09, 0x01, 0xA1, 0x00,                                      //   Pointer, Physical
    0x05, 0x09, 0x19, 0x01, 0x29, 0x03,                          //     buttons 1..3
    0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02,  // 3 bits
    0x95, 0x01, 0x75, 0x05, 0x81, 0x03,                          // 5 bits padding
    0x05, 0x01, 0x09, 0x30, 0x09, 0x31,                          // X, Y
    0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06,  // 2 bytes
    0xC0, 0xC0, 0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,        // Vendor 0xFF00 / 1, Application
    0x85, 0x02, 0x75, 0x08, 0x95, 0x08,                          //   ID 2, 8 bits x 8
    0x15, 0x00, 0x26, 0xFF, 0x00, 0x09, 0x01, 0xB1, 0x02,        //   Feature: ID 2, 8 bytes
    0xA4,                                                        //   Push
    0x85, 0x04, 0x75, 0x10, 0x95, 0x02,                          //     ID 4, 16 bits x 2
    0x09, 0x05, 0x81, 0x02,                                      //     Input: ID 4, 4 bytes
    0xB4,                                                        //   Pop: ID 2, 8 bits x 8 again
    0x09, 0x06, 0x81, 0x02,                                      //   Input: ID 2, 8 bytes
    0x85, 0x03, 0x95, 0x20,                                      //   ID 3, 8 bits x 32
    0x09, 0x02, 0xB1, 0x02,                                      //   Feature: ID 3, 32 bytes
    0xC0,
};

struct WellFormedCase {
    const char* name;
    const Bytes* bytes;
    std::uint16_t usagePage;
    std::uint16_t usage;
    bool usesIds;
    int featureLength;  // including the report ID byte
    int featureId;
    std::vector<ReportSizes> reports;
};

class WellFormedDescriptor : public ::testing::TestWithParam<WellFormedCase> {};

TEST_P(WellFormedDescriptor, GivesReportSizesAndTopLevelUsage) {
    const WellFormedCase& c = GetParam();
    const Result<ReportDescriptor> r = ReportDescriptor::parse(*c.bytes);
    ASSERT_TRUE(r) << r.error().message;
    const ReportDescriptor& d = *r;
    EXPECT_EQ(d.usage_page(), c.usagePage);
    EXPECT_EQ(d.usage(), c.usage);
    EXPECT_EQ(d.uses_report_ids(), c.usesIds);
    EXPECT_EQ(d.feature_report_length(), c.featureLength);
    EXPECT_EQ(d.feature_report_id(), c.featureId);
    ASSERT_EQ(d.reports().size(), c.reports.size());
    for (std::size_t i = 0; i < c.reports.size(); ++i) {
        SCOPED_TRACE("report ID " + std::to_string(c.reports[i].id));
        EXPECT_EQ(d.reports()[i].id, c.reports[i].id);
        EXPECT_EQ(d.reports()[i].input_bytes, c.reports[i].input_bytes);
        EXPECT_EQ(d.reports()[i].output_bytes, c.reports[i].output_bytes);
        EXPECT_EQ(d.reports()[i].feature_bytes, c.reports[i].feature_bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    RealDevices, WellFormedDescriptor,
    ::testing::Values(WellFormedCase{"BootKeyboard", &kBootKeyboard, 0x01, 0x06, false, 0, 0, {{0, 8, 1, 0}}},
                      WellFormedCase{"Vendor8", &kVendor8, 0xFF00, 0x01, false, 9, 0, {{0, 0, 0, 8}}},
                      WellFormedCase{"Vendor64", &kVendor64, 0xFF00, 0x01, false, 65, 0, {{0, 64, 64, 64}}},
                      WellFormedCase{"ReportIds",
                                     &kWithReportIds,
                                     0x01,
                                     0x02,
                                     true,
                                     33,
                                     2,
                                     {{1, 3, 0, 0}, {2, 8, 0, 8}, {3, 0, 0, 32}, {4, 4, 0, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReportDescriptor, FourByteUsageNamesItsOwnPage) {
    // Usage (0xFF00:0x0001) with no Usage Page item at all.
    const Bytes bytes = {0x0B, 0x01, 0x00, 0x00, 0xFF, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x08, 0xB1, 0x02, 0xC0};
    const auto r = ReportDescriptor::parse(bytes);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->usage_page(), 0xFF00);
    EXPECT_EQ(r->usage(), 0x0001);
    EXPECT_EQ(r->feature_report_length(), 9);
}

TEST(ReportDescriptor, SizeLimitIsExact) {
    // Item 0x00 is a main item the parser skips: a run of them is a valid
    // descriptor without reports.
    EXPECT_TRUE(ReportDescriptor::parse(Bytes(ReportDescriptor::kMaxDescriptorBytes, 0x00)));
    EXPECT_FALSE(ReportDescriptor::parse(Bytes(ReportDescriptor::kMaxDescriptorBytes + 1, 0x00)));
}

struct MalformedCase {
    const char* name;
    Bytes bytes;
    const char* errorContains;
};

class MalformedDescriptor : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedDescriptor, IsRefusedWithAReason) {
    const MalformedCase& c = GetParam();
    // An exactly sized heap copy, so a read past the end shows under ASan.
    const Bytes copy(c.bytes.begin(), c.bytes.end());
    const Result<ReportDescriptor> r = ReportDescriptor::parse(copy);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::BadFormat);
    EXPECT_NE(r.error().message.find(c.errorContains), std::string::npos) << r.error().message;
}

Bytes repeated(std::uint8_t b, std::size_t n) { return Bytes(n, b); }

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedDescriptor,
    ::testing::Values(
        MalformedCase{"Empty", {}, "empty"},
        MalformedCase{"TruncatedTwoByteItem", {0x06, 0x00}, "byte 0: truncated item"},
        MalformedCase{"TruncatedFourByteItem", {0x05, 0x01, 0x0B, 0x01, 0x00, 0x00}, "byte 2: truncated item"},
        MalformedCase{"TruncatedLongItemHeader", {0xFE, 0x01}, "truncated long item header"},
        MalformedCase{"TruncatedLongItem", {0xFE, 0x05, 0x10, 0x01, 0x02}, "truncated long item"},
        MalformedCase{"EndCollectionFirst", {0xC0}, "End Collection without a Collection"},
        MalformedCase{"CollectionNotClosed", {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0xA1, 0x00, 0xC0}, "not closed"},
        MalformedCase{"PopWithoutPush", {0x75, 0x08, 0xB4}, "byte 2: Pop without Push"},
        MalformedCase{"PushTooDeep", repeated(0xA4, ReportDescriptor::kMaxPushDepth + 1), "Push nested too deep"},
        MalformedCase{"ReportIdZero", {0x85, 0x00}, "Report ID 0"},
        MalformedCase{"ReportIdTooLarge", {0x86, 0x00, 0x01}, "Report ID 256"},
        MalformedCase{"ReportSizeTooLarge", {0x76, 0x01, 0x01}, "Report Size 257"},
        MalformedCase{"ReportCountTooLarge", {0x96, 0x01, 0x30}, "Report Count 12289"},
        MalformedCase{"ReportTooLong", {0x76, 0x00, 0x01, 0x96, 0x00, 0x30, 0xB1, 0x02}, "longer than"},
        MalformedCase{
            "MixedIdAndNoId", {0x75, 0x08, 0x95, 0x01, 0xB1, 0x02, 0x85, 0x01, 0xB1, 0x02}, "outside any report ID"},
        MalformedCase{"UnknownGlobalTag", {0xC4}, "unknown global item tag 12"}),
    [](const auto& info) { return std::string(info.param.name); });

// Cutting a good descriptor anywhere must never read past the cut, and a cut
// inside an item or an open collection must be refused, not half-parsed.
TEST(ReportDescriptor, EveryTruncationIsRefusedSafely) {
    // Offset of each descriptor's last top-level Collection item: a cut
    // before it may end cleanly between items; any later cut may not.
    const std::vector<std::pair<const Bytes*, std::size_t>> cases = {
        {&kBootKeyboard, 4}, {&kVendor8, 5}, {&kVendor64, 5}, {&kWithReportIds, 57}};
    for (const auto& [full, lastTopLevel] : cases) {
        ASSERT_EQ((*full)[lastTopLevel], 0xA1);
        for (std::size_t n = 1; n < full->size(); ++n) {
            const Bytes cut(full->begin(), full->begin() + static_cast<std::ptrdiff_t>(n));
            const auto r = ReportDescriptor::parse(cut);
            if (n > lastTopLevel) {
                ASSERT_FALSE(r) << "prefix of " << n << " bytes";
                EXPECT_FALSE(r.error().message.empty());
            }
        }
    }
}

// Every single-byte change of a good descriptor either parses or is refused;
// none may crash or read out of bounds (run under the sanitizers).
TEST(ReportDescriptor, SingleByteCorruptionNeverReadsOutOfBounds) {
    for (const Bytes* full : {&kVendor64, &kWithReportIds}) {
        for (std::size_t i = 0; i < full->size(); ++i) {
            for (int v : {0x00, 0x03, 0x07, 0x0B, 0x7F, 0xA4, 0xB4, 0xC0, 0xFE, 0xFF}) {
                Bytes bad(*full);
                bad[i] = static_cast<std::uint8_t>(v);
                const auto r = ReportDescriptor::parse(bad);
                if (r) {
                    EXPECT_GE(r->feature_report_length(), 0);
                    EXPECT_LE(r->feature_report_length(), 16384);
                } else {
                    EXPECT_FALSE(r.error().message.empty());
                }
            }
        }
    }
}

}  // namespace
}  // namespace isp
