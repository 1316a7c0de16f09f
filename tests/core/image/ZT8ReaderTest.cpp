// ZT8 files: the interactive read (header names the chip, 0x8400 cap) and
// the configured read (no header check, no cap), neither of which fills the
// image, and both of which refuse a file shorter than its chip's full file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/chips/ChipTable.h"
#include "core/base/MessageSink.h"
#include "core/image/Checksum.h"
#include "core/image/FirmwareImage.h"
#include "core/image/ZT8Reader.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/TempDir.h"

namespace isp {
namespace {

using test::Bytes;
using Status = ZT8LoadResult::Status;

// A ZT8 file of `length` bytes: `header` (zero-padded to 256 bytes, cut at
// `length`), then pattern data.
Bytes zt8File(std::string_view header, std::size_t length, std::uint32_t seed = 7) {
    // The buffer starts at 256 bytes or more, so the header copy fits even when `length` is 100 or
    // 0; the final resize then cuts the file down.
    Bytes file(std::max<std::size_t>(length, kZT8HeaderBytes), 0);
    std::memcpy(file.data(), header.data(), std::min(header.size(), kZT8HeaderBytes));
    if (length > kZT8HeaderBytes) {
        const Bytes data = test::patternBytes(length - kZT8HeaderBytes, seed);
        std::copy(data.begin(), data.end(), file.begin() + kZT8HeaderBytes);
    }
    // Only files shorter than the header are cut here: 100 leaves a partial header, 0 an empty
    // file.
    file.resize(length);
    return file;
}

class ZT8ReaderTest : public ::testing::Test {
protected:
    // The state an earlier successful load left behind.
    void earlierLoad() {
        // The 0x5A fill marks each image byte, so a byte the reader wrote or cleared beyond the
        // data part shows up.
        std::fill_n(image->data(), FirmwareImage::kSize, static_cast<std::uint8_t>(0x5A));
        image->checksum = 0x1234;
        image->ready = true;
        // No case in either table expects 0x77 data bytes, so this value still standing means the
        // reader left the field alone.
        image->zt8DataBytes = 0x77;
    }

    test::TempDir dir;
    std::unique_ptr<FirmwareImage> image = std::make_unique<FirmwareImage>();
    // Entries pile up over a whole test; the table loops expect it to stay empty through every
    // case.
    RecordingMessageSink messages;
};

TEST_F(ZT8ReaderTest, InteractiveTable) {
    std::string noZero(kZT8HeaderBytes, 'h');
    noZero.replace(kZT8HeaderBytes - 6, 6, "ZT8A01");
    struct Case {
        const char* name;
        Bytes file;
        const char* model;
        Status status;
        std::size_t dataBytes;
        std::string message = {};
    };
    const std::string cutShort = "The ZT8 file is cut short: a file for ZT8A01 has 20736 bytes, this one has ";
    const std::vector<Case> cases = {
        {"header names the chip", zt8File("ZT8A01 firmware v1", 0x5100), "ZT8A01", Status::Loaded, 0x5000},
        {"a longer model name that begins with it", zt8File("ZT8A011", 0x5100), "ZT8A01", Status::Loaded, 0x5000},
        {"name anywhere in the text", zt8File("Customer X / ZT8A23 / 2024", 0x6100), "ZT8A23", Status::Loaded, 0x6000},
        {"header without a zero byte", zt8File(noZero, 0x5100), "ZT8A01", Status::Loaded, 0x5000},
        // A download cut short: the rest would be programmed from whatever
        // the image held, the code option with it.
        {"cut short (head -c 9000)", zt8File("ZT8A01", 9000), "ZT8A01", Status::CutShort, 0, cutShort + "9000"},
        {"one byte short", zt8File("ZT8A01", 0x50FF), "ZT8A01", Status::CutShort, 0, cutShort + "20735"},
        {"257 bytes: one data byte", zt8File("ZT8A01", 257), "ZT8A01", Status::CutShort, 0, cutShort + "257"},
        {"a short file for another chip names that first", zt8File("ZT8A02", 9000), "ZT8A01", Status::NotForChip, 0},
        {"letter case counts", zt8File("zt8a01", 0x5100), "ZT8A01", Status::NotForChip, 0},
        {"name only after a zero byte", zt8File(std::string("abc\0ZT8A01", 10), 0x5100), "ZT8A01",
         Status::NotForChip, 0},
        {"another chip", zt8File("ZT8A02", 0x5100), "ZT8A01", Status::NotForChip, 0},
        {"0x8400 bytes", zt8File("ZT8A01", 0x8400), "ZT8A01", Status::Loaded, 0x8300},
        {"0x9000 bytes read as 0x8400", zt8File("ZT8A01", 0x9000), "ZT8A01", Status::Loaded, 0x8300},
        {"256 bytes: no data part", zt8File("ZT8A01", 256), "ZT8A01", Status::TooShort, 0},
        {"a short header", zt8File("ZT8A01", 100), "ZT8A01", Status::TooShort, 0},
        {"empty file", {}, "ZT8A01", Status::TooShort, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(dir / "fw.ZT8", c.file);
        earlierLoad();
        image->setChip(c.model);
        image->chipId = 99;  // the read sets it again from the name on success
        messages.entries.clear();
        const ZT8LoadResult result = LoadZT8Interactive(*image, dir / "fw.ZT8", messages);
        EXPECT_EQ(result.status, c.status);
        if (c.message.empty()) {
            EXPECT_TRUE(messages.entries.empty());
        } else {
            ASSERT_EQ(messages.entries.size(), 1u);
            EXPECT_EQ(messages.entries[0].text, c.message);
        }
        const std::uint8_t* bytes = image->data();
        if (c.status == Status::Loaded) {
            EXPECT_EQ(result.dataBytes, c.dataBytes);
            EXPECT_TRUE(std::equal(bytes, bytes + c.dataBytes, c.file.begin() + kZT8HeaderBytes));
            EXPECT_EQ(image->checksum, ByteChecksum(c.file.data() + kZT8HeaderBytes, c.dataBytes));
            EXPECT_EQ(image->zt8DataBytes, c.dataBytes);
            EXPECT_EQ(image->ImageChecksum(image->chipId), image->checksum);
            EXPECT_EQ(image->chipId, ChipIdByName(c.model));
            EXPECT_TRUE(image->ready);
        } else {
            // Refused: everything stays as the earlier load left it.
            EXPECT_EQ(image->checksum, 0x1234);
            EXPECT_EQ(image->zt8DataBytes, 0x77u);
            EXPECT_EQ(image->chipId, 99);
            EXPECT_TRUE(image->ready);
        }
        // No fill, nothing written past the data part.
        EXPECT_TRUE(std::all_of(bytes + c.dataBytes, bytes + FirmwareImage::kSize,
                                [](std::uint8_t b) { return b == 0x5A; }));
    }
}

TEST_F(ZT8ReaderTest, CappedFilesLoadTheSameData) {
    test::writeFile(dir / "a.ZT8", zt8File("ZT8A01", 0x8400, 3));
    // With the same seed both files must agree in their first 0x8300 data bytes; this one carries
    // 0xC00 more, which the cap drops.
    test::writeFile(dir / "b.ZT8", zt8File("ZT8A01", 0x9000, 3));
    image->setChip("ZT8A01");
    ASSERT_TRUE(LoadZT8Interactive(*image, dir / "a.ZT8", messages));
    // The 0x9000 bytes compared reach past the 0x8F00 data bytes of the longer file, so a load
    // that ignored the cap would change this range.
    const Bytes first(image->data(), image->data() + 0x9000);
    const std::uint16_t checksum = image->checksum;
    ASSERT_TRUE(LoadZT8Interactive(*image, dir / "b.ZT8", messages));
    EXPECT_EQ(Bytes(image->data(), image->data() + 0x9000), first);
    EXPECT_EQ(image->checksum, checksum);
}

TEST_F(ZT8ReaderTest, UnopenableFileShowsThePlatformTextAndClearsReady) {
    earlierLoad();
    image->setChip("ZT8A01");
    const ZT8LoadResult result = LoadZT8Interactive(*image, dir / "missing.ZT8", messages, "Updater Title");
    EXPECT_EQ(result.status, Status::CannotOpen);
    ASSERT_EQ(messages.entries.size(), 1u);
    // The wording differs between platforms, so the expected text comes from strerror and not from
    // a literal.
    EXPECT_EQ(messages.entries[0].text, std::strerror(ENOENT));
    EXPECT_EQ(messages.entries[0].caption, "Updater Title");
    EXPECT_FALSE(image->ready);
    // The flag is cleared but the bytes of the earlier load stay in the image.
    EXPECT_EQ(image->data()[0], 0x5A);
}

TEST_F(ZT8ReaderTest, UnreadableFileShowsWhyItFailed) {
    // A folder is refused before any read, and the text says what it is.
    earlierLoad();
    image->setChip("ZT8A01");
    const ZT8LoadResult result = LoadZT8Interactive(*image, dir.path(), messages);
    EXPECT_EQ(result.status, Status::NotAFile);
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_EQ(messages.entries[0].text, dir.path().string() + " is a folder, not a regular file");
    // The caller gets the same text in the result as the user sees in the message.
    EXPECT_EQ(result.error, messages.entries[0].text);
    EXPECT_FALSE(image->ready);
}

TEST_F(ZT8ReaderTest, ConfiguredReadTable) {
    struct Case {
        const char* name;
        std::size_t length;  // 0: no file
        bool ok;
    };
    const std::vector<Case> cases = {
        {"0x9000 bytes load all 0x8F00 data bytes", 0x9000, true},
        {"ZT8A01's full file", 0x5100, true},
        {"one byte short of it", 0x50FF, false},
        {"257 bytes", 257, false},
        {"data part of exactly 1 MiB", kZT8HeaderBytes + FirmwareImage::kSize, true},
        {"data part one byte longer than the image", kZT8HeaderBytes + FirmwareImage::kSize + 1, false},
        {"256 bytes: no data part", 256, false},
        {"a short header", 100, false},
        {"missing file", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir / "fw.ZT8");
        // No header check: the header names no chip at all.
        const Bytes file = zt8File("no model here", c.length, static_cast<std::uint32_t>(c.length));
        if (c.length != 0) test::writeFile(dir / "fw.ZT8", file);
        earlierLoad();
        image->setChip("ZT8A01");
        const ZT8DataResult read = ReadZT8Data(*image, dir / "fw.ZT8");
        EXPECT_EQ(read.loaded, c.ok);
        EXPECT_EQ(read.reason.empty(), c.ok) << read.reason;
        EXPECT_TRUE(messages.entries.empty());
        const std::size_t dataBytes = c.ok ? c.length - kZT8HeaderBytes : 0;
        const std::uint8_t* bytes = image->data();
        if (c.ok) {
            EXPECT_TRUE(std::equal(bytes, bytes + dataBytes, file.begin() + kZT8HeaderBytes));
            EXPECT_EQ(image->zt8DataBytes, dataBytes);
            EXPECT_EQ(image->ImageChecksum(image->chipId), ByteChecksum(file.data() + kZT8HeaderBytes, dataBytes));
        } else {
            EXPECT_EQ(image->zt8DataBytes, 0x77u);
        }
        EXPECT_TRUE(std::all_of(bytes + dataBytes, bytes + FirmwareImage::kSize,
                                [](std::uint8_t b) { return b == 0x5A; }));
    }
}

}  // namespace
}  // namespace isp
