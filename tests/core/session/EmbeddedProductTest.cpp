// Opening the product embedded in a program: what makes a product unusable,
// and a settings package that cannot be used, which is only a note.
#include "core/session/EmbeddedProduct.h"

#include <gtest/gtest.h>

#include "core/base/MessageSink.h"
#include "core/image/FirmwareImage.h"
#include "core/product/EmbeddedItems.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipMakers.h"

namespace isp::session {
namespace {

using config::EmbeddedItems;
using isp::test::TempDir;

// Builds products from in-memory item lists and opens each through one helper, which supplies a
// new image, the message sink, the version store and a folder for temporary files. The tests then
// look either at the returned product or error, or at the notes left in the sink. Firmware, chip
// and security faults come back as errors, while a bad settings package leaves the product open.
class EmbeddedProductTest : public ::testing::Test {
protected:
    // Each product is read into a fresh image, as a program starts with one.
    Result<std::unique_ptr<EmbeddedProduct>> open(std::vector<EmbeddedItems::Item> items) {
        // This destroys the image of the previous call, so a product from an earlier open must no
        // longer be in use. The loop below keeps to that, since each product ends with its
        // iteration.
        image = std::make_unique<FirmwareImage>();
        return EmbeddedProduct::open(EmbeddedItems(std::move(items)), *image, messages,
                                     config::DeviceVersionStore(dir / "DeviceVersion.ini"), dir.path());
    }

    TempDir dir;
    // Test archives are built here, apart from the folder handed to open as its temporary root.
    TempDir scratch;
    std::unique_ptr<FirmwareImage> image;
    RecordingMessageSink messages;
};

TEST_F(EmbeddedProductTest, AProductThatCannotWorkIsRefused) {
    const std::vector<std::uint8_t> firmware(0x100, 0x11);
    struct Case {
        const char* name;
        std::vector<EmbeddedItems::Item> items;
        const char* message;  // nullptr: opens
    };
    const Case cases[] = {
        {"firmware and chip", {{config::kItemFirmware, firmware}, {config::kItemChipName, EmbeddedItems::textItem("ZT32A05")}},
         nullptr},
        {"no firmware and no lists", {{config::kItemChipName, EmbeddedItems::textItem("ZT32A05")}},
         "the product carries no firmware"},
        {"code security 4",
         {{config::kItemFirmware, firmware},
          {config::kItemChipName, EmbeddedItems::textItem("ZT32A05")},
          {config::kItemCodeSecurity, {4}}},
         "the product's code security level 4 is not 0, 1, 2 or 3"},
        {"unknown chip", {{config::kItemFirmware, firmware}, {config::kItemChipName, EmbeddedItems::textItem("zt32a05")}},
         "the product names an unknown chip model \"zt32a05\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto product = open(c.items);
        ASSERT_EQ(product.has_value(), c.message == nullptr) << (product ? "" : product.error().message);
        if (!product) {
            EXPECT_EQ(product.error().code, ErrorCode::InvalidInput);
            EXPECT_EQ(product.error().message, c.message);
        }
    }
}

TEST_F(EmbeddedProductTest, AFirmwareTooLargeForItsChipLeavesTheProgramPlain) {
    // NotFound, as for a program without a product: its callers then work as
    // the plain program, and the message says why.
    const auto zip = isp::test::zipBytesWithMinizip(scratch / "p.zip", {{"Settings/UISettings.ini", "[UISettings]\n"}});
    const auto product = open({{config::kItemFirmware, std::vector<std::uint8_t>(0x8401, 0x11)},
                               {config::kItemChipName, EmbeddedItems::textItem("ZT8A01")},
                               {config::kItemSettingsPackage, zip}});
    ASSERT_FALSE(product);
    EXPECT_EQ(product.error().code, ErrorCode::NotFound);
    EXPECT_EQ(product.error().message,
              "the product embedded in this program is not used (the embedded firmware has 33793 bytes; chip ZT8A01 "
              "takes at most 33792)");
    EXPECT_EQ(image->data()[0], 0x00) << "nothing of the firmware is copied";
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "nothing is unpacked";
    EXPECT_TRUE(messages.notes.empty());
}

TEST_F(EmbeddedProductTest, ItsValuesAreWhatARunUsesByDefault) {
    // No PID item is given, so the "9413" expected below is the default, while the VID "1234"
    // comes from the items.
    const auto product = open({{config::kItemFirmware, std::vector<std::uint8_t>(0x100, 0x11)},
                               {config::kItemChipName, EmbeddedItems::textItem("ZT32A05")},
                               {config::kItemCodeSecurity, {2}},
                               {config::kItemPassword, EmbeddedItems::textItem("12345678")},
                               {config::kItemVid, EmbeddedItems::textItem("1234")}});
    ASSERT_TRUE(product) << product.error().message;
    EXPECT_EQ((*product)->codeSecurity(), 2);
    EXPECT_EQ((*product)->password(), "12345678");
    EXPECT_EQ((*product)->vidText(), "1234");
    EXPECT_EQ((*product)->pidText(), "9413");
    EXPECT_EQ((*product)->bootCommand(), "") << "no settings: the built-in boot command";
    EXPECT_FALSE((*product)->hasSpecialPid());
}

TEST_F(EmbeddedProductTest, AnUnusableSettingsPackageIsANoteNotARefusal) {
    // The second entry's name climbs out of the Settings folder through "..", although the first
    // is an ordinary settings file. The product's firmware and chip are valid, so the package is
    // the only thing that can go wrong.
    const auto zip = isp::test::zipBytesWithMinizip(
        scratch / "p.zip", {{"Settings/UISettings.ini", "[UISettings]\n"}, {"Settings/../../escape.txt", "x"}});
    const auto product = open({{config::kItemFirmware, std::vector<std::uint8_t>(0x100, 0x11)},
                               {config::kItemChipName, EmbeddedItems::textItem("ZT32A05")},
                               {config::kItemSettingsPackage, zip}});
    ASSERT_TRUE(product) << product.error().message;
    ASSERT_EQ(messages.notes.size(), 1u);
    // rfind with position 0 matches only at the start of the text. The reason inside the
    // parentheses is left open, so its wording may change without breaking this test.
    EXPECT_EQ(messages.notes[0].rfind("the product's settings package cannot be used (", 0), 0u) << messages.notes[0];
    EXPECT_TRUE(messages.notes[0].ends_with("); going on with the built-in settings")) << messages.notes[0];
    // Notes and entries are recorded separately; the unusable package must not also raise an
    // entry.
    EXPECT_TRUE(messages.entries.empty());
}

}  // namespace
}  // namespace isp::session
