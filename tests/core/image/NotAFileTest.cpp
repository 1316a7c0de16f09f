// Every firmware reader refuses what is not a regular file before reading a
// byte: a device that never ends (/dev/zero kept the HEX reader busy forever),
// a FIFO (whose opening blocks until a writer comes), a folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/MessageSink.h"
#include "core/image/BinLoader.h"
#include "core/image/FirmwareImage.h"
#include "core/image/HexLoader.h"
#include "core/image/ZT8Reader.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/TempDir.h"

namespace isp {
namespace {

TEST(FirmwareReaders, RefuseWhatIsNotARegularFile) {
    test::TempDir dir;
    const auto fifo = dir / "fifo.hex";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.hex");
    // A link to a regular file is read like the file.
    test::writeFile(dir / "real.hex", test::makeHex(test::pattern(16, 1)));
    std::filesystem::create_symlink(dir / "real.hex", dir / "link.hex");

    const std::vector<std::filesystem::path> refused = {"/dev/zero", "/dev/null", fifo, dir / "folder.hex"};
    for (const auto& path : refused) {
        auto image = std::make_unique<FirmwareImage>();
        RecordingMessageSink messages;
        image->setChip("ZT32A05");
        EXPECT_EQ(ReadHexFile(*image, path, messages).status, HexLoadResult::Status::NotAFile) << path;
        EXPECT_EQ(ReadBinFile(*image, path).status, BinLoadResult::Status::NotAFile) << path;
        EXPECT_TRUE(messages.entries.empty()) << "the HEX and BIN readers are silent";

        image->setChip("ZT8A01");
        EXPECT_FALSE(ReadZT8Data(*image, path)) << path;
        const ZT8LoadResult zt8 = LoadZT8Interactive(*image, path, messages);
        EXPECT_EQ(zt8.status, ZT8LoadResult::Status::NotAFile) << path;
        ASSERT_EQ(messages.entries.size(), 1u);
        EXPECT_EQ(messages.entries[0].text, zt8.error);
        EXPECT_EQ(zt8.error.rfind(path.string(), 0), 0u) << zt8.error;
        EXPECT_NE(zt8.error.find("not a regular file"), std::string::npos) << zt8.error;
        EXPECT_FALSE(image->ready);
    }

    auto image = std::make_unique<FirmwareImage>();
    RecordingMessageSink messages;
    image->setChip("ZT32A05");
    EXPECT_EQ(ReadHexFile(*image, dir / "link.hex", messages).status, HexLoadResult::Status::Loaded);
    EXPECT_EQ(ReadHexFile(*image, dir / "missing.hex", messages).status, HexLoadResult::Status::CannotOpen);
}

}  // namespace
}  // namespace isp
