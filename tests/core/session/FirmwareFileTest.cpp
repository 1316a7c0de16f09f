// A firmware file named on a command line: its type from its content, a
// type name or its ending, and which refusals the reader has already told
// the user.
#include "core/session/FirmwareFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <variant>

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

// The type comes from what the file holds; a name only decides for content
// that tells nothing, and a given type may not call HEX text raw bytes.
TEST(FirmwareFileType, FromTheContentThenTheTypeNameThenTheName) {
    TempDir dir;
    const std::string hex = makeHex(pattern(64, 1));
    const isp::test::Bytes bin = pattern(64, 3);
    const std::string zt8 = isp::test::makeZT8("ZT8A01", pattern(0x100, 2));
    // The literal is split after \x7F because the E of ELF is a hex digit and would otherwise join
    // the escape. The length 7 covers the four signature bytes and the three that follow.
    const std::string elf = std::string("\x7F" "ELF\x01\x01\x01", 7) + std::string(64, '\0');
    const std::string srec = "S00F000068656C6C6F202020202000003C\nS1130000285F245F2212226A000424290008237C2A\nS9030000FC\n";
    // A path that exists but cannot be read as a file, for the last case.
    std::filesystem::create_directory(dir / "folder");
    struct Case {
        const char* chip;
        const char* typeName;
        const char* file;
        std::variant<std::monostate, std::string, isp::test::Bytes> content;  // monostate: none written
        // Successful cases stop at this field; the defaults below it are then not looked at.
        std::optional<FirmwareType> type;  // nullopt: refused at `step` with `code`
        Step step = Step::FirmwareType;
        ErrorCode code = ErrorCode::InvalidInput;
        const char* says = "";  // part of the message
    };
    // The step tells two kinds of refusal apart: FirmwareType when the content and the chip or the
    // named type disagree, Firmware when the file cannot serve as firmware at all. The ELF case
    // names "bin" and is still refused, so a type name does not override that. In "fw.hex.txt"
    // only the last ending counts, and the bytes are taken as BIN. "odd.HEX" does not start with a
    // colon, so there its ending decides.
    const Case cases[] = {
        {"ZT8A01", "", "a.bin", zt8, FirmwareType::ZT8},
        {"ZT8A01", "", "b.zt8", bin, FirmwareType::ZT8},  // kind 0 takes ZT8 only: the reader judges it
        {"ZT8A01", "", "c.hex", hex, std::nullopt, Step::FirmwareType, ErrorCode::InvalidInput, "holds Intel HEX text"},
        {"ZT32A05", "", "FW.HEX", hex, FirmwareType::Hex},
        {"ZT32A05", "", "hex-named.bin", hex, FirmwareType::Hex},
        {"ZT32A05", "", "noext", hex, FirmwareType::Hex},
        {"ZT32A05", "", "fw.Bin", bin, FirmwareType::Bin},
        {"ZT32A05", "", "fw.hex.txt", bin, FirmwareType::Bin},
        {"ZT32A05", "", "odd.HEX", std::string("X0300300002337a1e\n:00000001FF\n"), FirmwareType::Hex},
        {"ZT32A05", "BIN", "text.hex", hex, std::nullopt, Step::FirmwareType, ErrorCode::InvalidInput,
         "it holds Intel HEX text"},
        {"ZT32A05", "bin", "fw.dat", bin, FirmwareType::Bin},
        {"ZT8A29", "hex", "fw.txt", hex, FirmwareType::Hex},
        {"ZT32A05", "zt8", "d.zt8", zt8, std::nullopt, Step::FirmwareType, ErrorCode::InvalidInput, "does not fit"},
        {"ZT8A01", "hex", "e.hex", hex, std::nullopt, Step::FirmwareType, ErrorCode::InvalidInput, "does not fit"},
        {"ZT32A05", "", "f.zt8", zt8, std::nullopt, Step::FirmwareType, ErrorCode::InvalidInput, "is a ZT8 file"},
        {"ZT32A05", "bin", "fw.elf", elf, std::nullopt, Step::Firmware, ErrorCode::BadFormat,
         "is an ELF file, not a firmware image; convert it to Intel HEX first: objcopy -O ihex "},
        {"ZT32A05", "", "fw.s19", srec, std::nullopt, Step::Firmware, ErrorCode::BadFormat,
         " -o out.hex -intel"},
        {"ZT8A01", "", "fw.srec", srec, std::nullopt, Step::Firmware, ErrorCode::BadFormat, "Motorola S-record"},
        {"ZT32A05", "", "missing.hex", std::monostate{}, std::nullopt, Step::Firmware, ErrorCode::NotFound,
         ": No such file or directory"},
        {"ZT32A05", "", "folder", std::monostate{}, std::nullopt, Step::Firmware, ErrorCode::InvalidInput,
         " is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.chip) + " " + c.typeName + " " + c.file);
        const std::string path = (dir / c.file).string();
        // With monostate neither line writes, so "missing.hex" stays absent and "folder" stays a
        // directory.
        if (const auto* text = std::get_if<std::string>(&c.content)) writeFile(path, *text);
        if (const auto* bytes = std::get_if<isp::test::Bytes>(&c.content)) writeFile(path, *bytes);
        const StepResult<FirmwareType> type = firmwareFileType(c.chip, c.typeName, path);
        // Stops on a mismatch, since the branches below read the value or the error according to
        // this result.
        ASSERT_EQ(type.has_value(), c.type.has_value()) << (type ? "" : type.error().error.message);
        if (type) {
            EXPECT_EQ(*type, *c.type);
        } else {
            EXPECT_EQ(type.error().step, c.step);
            EXPECT_EQ(type.error().error.code, c.code);
            EXPECT_NE(type.error().error.message.find(c.says), std::string::npos) << type.error().error.message;
        }
    }
}

// Compares the complete messages, in which the path appears twice: in front as the subject and
// again inside the command, ready to be copied.
TEST(FirmwareFileType, ConversionCommandsNameTheFile) {
    TempDir dir;
    // Four signature bytes are enough to be recognised; the filler after them is not a valid ELF
    // header.
    writeFile(dir / "app.elf", std::string("\x7F" "ELF", 4) + std::string(60, '\1'));
    // A single data record, without the header and end records of the table above, must be
    // recognised too.
    writeFile(dir / "app.s19", "S1130000285F245F2212226A000424290008237C2A\n");
    const std::string elf = (dir / "app.elf").string(), srec = (dir / "app.s19").string();
    EXPECT_EQ(firmwareFileType("ZT32A05", "", elf).error().error.message,
              elf + ": this is an ELF file, not a firmware image; convert it to Intel HEX first: objcopy -O ihex " + elf +
                  " out.hex");
    EXPECT_EQ(firmwareFileType("ZT32A05", "", srec).error().error.message,
              srec + ": this is a Motorola S-record file, not a firmware image; convert it to Intel HEX first: srec_cat " +
                  srec + " -o out.hex -intel");
}

// The told flag says whether the reader has already put the failure into the message sink. A
// caller needs it to avoid reporting the same failure twice, or not at all.
TEST(FirmwareFileLoad, RefusalsTellWhetherTheReaderHasSpoken) {
    TempDir dir;
    writeFile(dir / "bad.hex", ":0400000001020304F0\n:00000001FF\n");
    writeFile(dir / "empty.hex", ":00000001FF\n");
    writeFile(dir / "good.hex", makeHex(pattern(32, 1)));
    // Sixty characters keep the first line whole but lose the end record.
    writeFile(dir / "cut.hex", makeHex(pattern(32, 1)).substr(0, 60));
    // The 32 bytes run from 0x10000 to 0x1001F, while the last address of a 64 KiB flash is
    // 0xFFFF.
    writeFile(dir / "big.hex", makeHex(pattern(32, 1), 0x10000));  // 64 KiB chip: the data starts past it
    struct Case {
        const char* file;
        bool loaded;
        bool told;
        const char* why;  // the message's end
    };
    // Only the bad checksum and the cut file are told by the reader. An empty, missing or
    // oversized file is reported through the returned error alone.
    for (const Case& c : {Case{"good.hex", true, false, ""}, Case{"bad.hex", false, true, "bad checksum on line 1"},
                          Case{"empty.hex", false, false, "no data record in the file"},
                          Case{"missing.hex", false, false, "cannot open the file"},
                          Case{"cut.hex", false, true, "cut short: no end record after line 1"},
                          Case{"big.hex", false, false,
                               "The firmware has data up to address 0x1001F, past the 64 KiB flash of ZT32A05 "
                               "(addresses 0x0 to 0xFFFF)"}}) {
        SCOPED_TRACE(c.file);
        // A new image for each case, because ready is checked below and must not remain set from
        // the good file.
        FirmwareImage image;
        RecordingMessageSink messages;
        const std::string path = (dir / c.file).string();
        const StepResult<LoadedFirmware> loaded = loadFirmwareFile(image, "ZT32A05", FirmwareType::Hex, path, messages);
        ASSERT_EQ(loaded.has_value(), c.loaded);
        EXPECT_EQ(image.ready, c.loaded);
        // Ties the flag to what happened: one entry in the sink when told is true, none otherwise.
        EXPECT_EQ(messages.entries.size(), c.told ? 1u : 0u);
        if (loaded) {
            EXPECT_EQ(loaded->bytes, 32u);
            // The stored checksum must equal one computed afresh from the loaded image for its
            // chip.
            EXPECT_EQ(image.checksum, image.ImageChecksum(image.chipId));
            continue;
        }
        EXPECT_EQ(loaded.error().step, Step::Firmware);
        EXPECT_EQ(loaded.error().told, c.told);
        // The message is compared in full, so each refusal must begin with the path, whether or
        // not the sink has already received it.
        EXPECT_EQ(loaded.error().error.message, path + ": " + c.why);
    }
}

}  // namespace
}  // namespace isp::session
