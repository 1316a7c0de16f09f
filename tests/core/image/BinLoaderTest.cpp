// Raw BIN files: fill, copy from offset 0, refuse what does not fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/image/BinLoader.h"
#include "core/image/FirmwareImage.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/TempDir.h"

namespace isp {
namespace {

using Status = BinLoadResult::Status;

TEST(BinLoader, SizesAndFill) {
    struct Case {
        const char* name;
        std::size_t size;
        const char* model;
        Status status;
        std::uint8_t fill;
    };
    const std::vector<Case> cases = {
        {"3 bytes, chip id 14", 3, "ZT32A05", Status::Loaded, 0x00},
        {"3 bytes, chip id 9", 3, "ZT32A01", Status::Loaded, 0xFF},
        {"3 bytes, chip id 21", 3, "ZT34A01", Status::Loaded, 0x00},
        {"exactly 1 MiB: far past the 64 KiB chip", FirmwareImage::kSize, "ZT32A01", Status::OutsideChip, 0xFF},
        {"exactly the largest chip", 0x7E000, "ZT34A01", Status::Loaded, 0x00},
        {"one byte more than 1 MiB", FirmwareImage::kSize + 1, "ZT32A01", Status::TooLong, 0xFF},
        {"empty", 0, "ZT32A04", Status::Empty, 0x00},
    };
    test::TempDir dir;
    auto image = std::make_unique<FirmwareImage>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Bytes content = test::patternBytes(c.size, static_cast<std::uint32_t>(c.size) + 1);
        test::writeFile(dir / "fw.bin", content);
        image->setChip(c.model);
        std::fill_n(image->data(), FirmwareImage::kSize, static_cast<std::uint8_t>(0x5A));
        const BinLoadResult result = ReadBinFile(*image, dir / "fw.bin");
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(LoadBinFile(*image, dir / "fw.bin"), c.status == Status::Loaded ? c.size : 0u);
        const std::size_t copied = std::min(c.size, FirmwareImage::kSize);
        EXPECT_TRUE(std::equal(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(copied), image->data()));
        EXPECT_TRUE(std::all_of(image->data() + copied, image->data() + FirmwareImage::kSize,
                                [&](std::uint8_t b) { return b == c.fill; }));
    }
}

TEST(BinLoader, DataPastTheChipIsRefusedFillPaddingIsNot) {
    test::TempDir dir;
    auto image = std::make_unique<FirmwareImage>();
    image->setChip("ZT32A02");  // 32 KiB, fill 0xFF
    test::Bytes content(0x10000, 0xFF);
    content[0] = 0x01;
    content[0x7FFF] = 0x02;
    test::writeFile(dir / "fw.bin", content);
    EXPECT_EQ(ReadBinFile(*image, dir / "fw.bin").status, Status::Loaded) << "0xFF past the end is padding";

    content[0xABCD] = 0x00;
    test::writeFile(dir / "fw.bin", content);
    const BinLoadResult result = ReadBinFile(*image, dir / "fw.bin");
    EXPECT_EQ(result.status, Status::OutsideChip);
    EXPECT_EQ(result.outside.first, 0xABCDu);
    EXPECT_EQ(result.outside.last, 0xABCDu);
    EXPECT_EQ(LoadBinFile(*image, dir / "fw.bin"), 0u);
}

TEST(BinLoader, UnreadableFiles) {
    test::TempDir dir;
    auto image = std::make_unique<FirmwareImage>();
    image->setChip("ZT32A01");
    EXPECT_EQ(ReadBinFile(*image, dir / "missing.bin").status, Status::CannotOpen);
    EXPECT_EQ(ReadBinFile(*image, dir.path()).status, Status::NotAFile);  // a folder is refused before any read
    EXPECT_EQ(LoadBinFile(*image, dir.path()), 0u);
    // A new image starts zeroed, so 0xFF here is the chip's fill, present although no load
    // succeeded.
    EXPECT_EQ(image->data()[0], 0xFF);
}

}  // namespace
}  // namespace isp
