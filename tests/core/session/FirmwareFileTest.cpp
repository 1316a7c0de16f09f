// A firmware file named on a command line: its type from a type name or
// its ending, and which refusals the reader has already told the user.
#include "core/session/FirmwareFile.h"

#include <gtest/gtest.h>

#include "core/base/MessageSink.h"
#include "core/image/FirmwareImage.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/TempDir.h"

namespace isp::session {
namespace {

using isp::test::makeHex;
using isp::test::pattern;
using isp::test::TempDir;
using isp::test::writeFile;

TEST(FirmwareFileType, ByTypeNameOrByTheEndingLetterCaseIgnored) {
    struct Case {
        const char* chip;
        const char* typeName;
        const char* file;
        std::optional<FirmwareType> type;  // nullopt: refused
    };
    const Case cases[] = {
        {"ZT8A01", "", "fw.bin", FirmwareType::ZT8},  // kind 0 reads ZT8 whatever the name
        {"ZT32A05", "", "FW.HEX", FirmwareType::Hex},
        {"ZT32A05", "", "fw.Bin", FirmwareType::Bin},
        {"ZT32A05", "", "fw.hex.txt", std::nullopt},
        {"ZT32A05", "BIN", "fw.hex", FirmwareType::Bin},
        {"ZT8A29", "hex", "fw.txt", FirmwareType::Hex},
        {"ZT32A05", "zt8", "fw.zt8", std::nullopt},
        {"ZT8A01", "hex", "fw.hex", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.chip) + " " + c.typeName + " " + c.file);
        const Result<FirmwareType> type = firmwareFileType(c.chip, c.typeName, c.file);
        ASSERT_EQ(type.has_value(), c.type.has_value());
        if (type) {
            EXPECT_EQ(*type, *c.type);
        } else {
            EXPECT_EQ(type.error().code, ErrorCode::InvalidInput);
        }
    }
}

TEST(FirmwareFileLoad, RefusalsTellWhetherTheReaderHasSpoken) {
    TempDir dir;
    writeFile(dir / "bad.hex", ":0400000001020304F0\n:00000001FF\n");
    writeFile(dir / "empty.hex", ":00000001FF\n");
    writeFile(dir / "good.hex", makeHex(pattern(32, 1)));
    struct Case {
        const char* file;
        bool loaded;
        bool told;
        const char* why;  // the message's end
    };
    for (const Case& c : {Case{"good.hex", true, false, ""}, Case{"bad.hex", false, true, "bad checksum on line 1"},
                          Case{"empty.hex", false, false, "no data record in the file"},
                          Case{"missing.hex", false, false, "cannot open the file"}}) {
        SCOPED_TRACE(c.file);
        FirmwareImage image;
        RecordingMessageSink messages;
        const std::string path = (dir / c.file).string();
        const StepResult<LoadedFirmware> loaded = loadFirmwareFile(image, "ZT32A05", FirmwareType::Hex, path, messages);
        ASSERT_EQ(loaded.has_value(), c.loaded);
        EXPECT_EQ(image.ready, c.loaded);
        EXPECT_EQ(messages.entries.size(), c.told ? 1u : 0u);
        if (loaded) {
            EXPECT_EQ(loaded->bytes, 32u);
            EXPECT_EQ(image.checksum, image.ImageChecksum(image.chipId));
            continue;
        }
        EXPECT_EQ(loaded.error().step, Step::Firmware);
        EXPECT_EQ(loaded.error().told, c.told);
        EXPECT_EQ(loaded.error().error.message, path + ": " + c.why);
    }
}

}  // namespace
}  // namespace isp::session
