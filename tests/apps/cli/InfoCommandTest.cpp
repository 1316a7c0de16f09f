// `isptool-cli info` as a process: the output keys, the exit codes, the
// reader's messages on stderr and the image dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/image/Checksum.h"
#include "core/image/FirmwareImage.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace isp {
namespace {

using test::Bytes;
using test::hex4;

// Runs the built isptool-cli on small fixture files and compares its stdout, stderr, exit code and
// image dump with values worked out from the same bytes. GoogleTest builds a new object for each
// test, so SetUp writes the fixtures anew each time and keeps the main byte arrays in members,
// from which the tests derive checksums and whole images. The tests then start the program through
// info() and name files through path(). Many expected texts are literals tied to fixture sizes,
// such as "loaded: 26636", so a change to a fixture has to be carried into the case tables.
class InfoCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Fixtures: a 64 KiB binary, the same as HEX, a ZT8 file for ZT8A01.
        bin = test::patternBytes(0x10000, 21);
        test::writeFile(dir / "fw.bin", bin);
        const std::string hex = test::makeHex(bin);
        test::writeFile(dir / "fw.HEX", hex);
        // The same text under a name that says nothing of HEX, so a HEX result has to come from
        // --type or from the content.
        test::writeFile(dir / "fw.txt", hex);
        // Each 8-bit fixture carries the version stamp its chip's devices take.
        Bytes zt8Data = test::patternBytes(0x5000, 22);
        // The temporary Bytes lives until the end of this statement, which is long enough for the
        // copy. The offset counts from the start of the data, before makeZT8 puts its header in
        // front.
        std::copy_n(Bytes{0x00, 0x01, 0x00, 0x00}.begin(), 4, zt8Data.begin() + 0x4018);
        const std::string zt8File = test::makeZT8("ZT8A01", zt8Data);
        zt8 = Bytes(zt8File.begin(), zt8File.end());
        test::writeFile(dir / "fw.ZT8", zt8);
        test::writeFile(dir / "bad.hex", test::hexData(0, {1}) + ":0300300002337A1F\n");
        // Only a newline is added behind the end record, and that alone has to count as
        // information after the end.
        test::writeFile(dir / "after.hex", test::hexData(0, {1}) + test::hexEnd() + "\n");
        test::writeFile(dir / "empty.hex", test::hexEnd());
        // One byte over the limit, the smallest file that is too long.
        test::writeFile(dir / "long.bin", Bytes(FirmwareImage::kSize + 1, 1));
        // ZT8A29's 16 KiB, with fill where it reads nothing (0x3400 to 0x3FDF).
        small = Bytes(bin.begin(), bin.begin() + 0x4000);
        // The end is exclusive: 0x3FE0 to 0x3FFF, the code option, keeps its pattern bytes.
        // Without the fill the file would be refused for data in the gap, as fw.bin is for this
        // chip.
        std::fill(small.begin() + 0x3400, small.begin() + 0x3FE0, 0xFF);
        test::writeFile(dir / "small.bin", small);
        stamped = small;
        // 0x680C is 0x6808 plus the 4 stamp bytes, or 26636, the "loaded" count expected below.
        // The new bytes from 0x4000 up to the stamp are 0xFF.
        stamped.resize(0x680C, 0xFF);
        std::copy_n(Bytes{0x00, 0x0C, 0x00, 0x00}.begin(), 4, stamped.begin() + 0x6808);
        test::writeFile(dir / "stamped.bin", stamped);
        // Binary bytes under a HEX name: --type has to win over the name for this file to load.
        test::writeFile(dir / "raw.HEX", bin);
        // The literal is split after \x7F because a hex escape takes every hex digit that follows,
        // and the E of ELF is one.
        test::writeFile(dir / "fw.elf", std::string("\x7F" "ELF\x01\x01\x01", 7) + std::string(100, '\0'));
        test::writeFile(dir / "cut.hex", hex.substr(0, hex.size() / 2));
        // 16 bytes from 0x10000 end at 0x1000F, the address the refusal has to name, just past a
        // 64 KiB flash.
        test::writeFile(dir / "big.hex", test::makeHex(Bytes(16, 0x42), 0x10000));
    }

    // Puts the subcommand first and `more` last, so options in `more` come after the file name in
    // `args`.
    test::ProgramRun info(std::vector<std::string> args, const std::vector<std::string>& more = {}) {
        args.insert(args.begin(), "info");
        args.insert(args.end(), more.begin(), more.end());
        return test::RunProgram(cli, args);
    }
    // Expected messages that quote a file name are built with this too, so they match the argument
    // exactly.
    std::string path(const char* name) const { return (dir / name).string(); }

    const std::filesystem::path cli = test::builtProgram("isptool-cli");
    test::TempDir dir;
    Bytes bin;
    Bytes small;
    Bytes stamped;
    // The whole file with its 256-byte header; the tests skip that header to reach the image
    // bytes.
    Bytes zt8;
};

TEST_F(InfoCommandTest, LoadsAndDescribes) {
    // Expected checksums, worked out from the fixtures.
    const Bytes& kind2Image = stamped;  // ZT8A29: byte sum over 0x4000, not over the stamp
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> lines;
    };
    // The checksum differs by kind: a word sum over all 64 KiB for ZT32A05, a byte sum over the
    // first 16384 of 26636 loaded bytes for ZT8A29, and a byte sum over all 20480 bytes behind the
    // header for ZT8A01, stamp included.
    const std::vector<Case> cases = {
        {"HEX by its name, letter case ignored", {"--chip", "ZT32A05", path("fw.HEX")},
         {"chip: ZT32A05 (row 14, image kind 1)", "format: HEX", "loaded: 65536",
          "checksum: 0x" + hex4(WordChecksum(bin.data(), bin.size())), "fill: 0x00"}},
        {"BIN by its name, kind 2", {"--chip", "ZT8A29", path("stamped.bin")},
         {"chip: ZT8A29 (row 16, image kind 2)", "format: BIN", "loaded: 26636",
          "checksum: 0x" + hex4(ByteChecksum(kind2Image.data(), 0x4000)), "checksum-bytes: 16384",
          "stamp: 00 0C 00 00 at 0x6808"}},
        {"HEX by --type", {"--chip", "ZT32A05", "--type", "hex", path("fw.txt")}, {"format: HEX", "loaded: 65536"}},
        {"--type in capitals wins over the name", {"--chip", "ZT32A05", "--type", "BIN", path("raw.HEX")},
         {"format: BIN"}},
        {"HEX by its content, whatever the name", {"--chip", "ZT32A05", path("fw.txt")}, {"format: HEX"}},
        {"ZT8 for a chip of kind 0", {"--chip", "ZT8A01", path("fw.ZT8")},
         {"chip: ZT8A01 (row 0, image kind 0)", "format: ZT8", "loaded: 20480",
          "checksum: 0x" + hex4(ByteChecksum(zt8.data() + 256, 0x5000)), "fill: none",
          "stamp: 00 01 00 00 at 0x4018"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ProgramRun r = info(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The added newline ties the match to the end of the line: "loaded: 65536" does not pass
        // for "loaded: 655360".
        for (const auto& line : c.lines) EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << line << "\n" << r.out;
    }
}

// A file that loads but whose version stamp no device of its chip takes is
// described, exit 0, with a warning naming the stamp: `program` would stop at
// the device's version check, after the device was switched to its boot
// loader. The 32-bit chips compare no stamp and show none.
TEST_F(InfoCommandTest, WarnsOfAStampNoDeviceTakes) {
    // small.bin ends at 0x4000, before the stamp's place at 0x6808, so the stamp shown is the 0xFF
    // fill.
    const test::ProgramRun plain = info({"--chip", "ZT8A29", path("small.bin")});
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_NE(plain.out.find("stamp: FF FF FF FF at 0x6808\n"), std::string::npos) << plain.out;
    // Compared whole, so a second warning or any change of wording fails here.
    EXPECT_EQ(plain.err,
              "isptool-cli: warning: no ZT8A29 device takes this file: its version stamp (image bytes 0x6808 to "
              "0x680B) holds FF FF FF FF, where the chip's boot loader reports 00 0C first; program would stop with "
              "\"Firmware Version in ZT8 file does not match that of USB Device!\"\n");

    // JSON gives the offset in decimal: 26632 is 0x6808. The fields are searched one by one, so
    // their order is free.
    const test::ProgramRun json = info({"--chip", "ZT8A29", "--json", path("small.bin")});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    for (const char* field : {R"("stamp":"FF FF FF FF")", R"("stamp_offset":26632)", R"("stamp_refused":true)"}) {
        EXPECT_NE(json.out.find(field), std::string::npos) << field << "\n" << json.out;
    }
    const test::ProgramRun taken = info({"--chip", "ZT8A29", "--json", path("stamped.bin")});
    EXPECT_NE(taken.out.find(R"("stamp_refused":false)"), std::string::npos) << taken.out;
    EXPECT_EQ(taken.err, "");

    const test::ProgramRun wide = info({"--chip", "ZT32A05", path("fw.bin")});
    EXPECT_EQ(wide.out.find("stamp:"), std::string::npos) << wide.out;
    EXPECT_EQ(wide.err, "");
}

TEST_F(InfoCommandTest, RefusalsAndUsageErrors) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string err;  // expected in stderr
    };
    // Exit code 1 means the file's contents were refused; 2 means the command line was wrong,
    // which includes a path that cannot be read as a file and a --type that fits neither the chip
    // nor the contents.
    const std::vector<Case> cases = {
        {"checksum fault", {"--chip", "ZT32A05", path("bad.hex")}, 1,
         "The checksum in hex file is error!! Line number(2)\n"},
        {"line after the end record", {"--chip", "ZT32A05", path("after.hex")}, 1,
         "Error : There is information after the end flag\n"},
        {"no data", {"--chip", "ZT32A05", path("empty.hex")}, 1, "no data record"},
        {"BIN longer than the image", {"--chip", "ZT32A05", path("long.bin")}, 1, "longer than the 1 MiB image"},
        {"ZT8 header names another chip", {"--chip", "ZT8A02", path("fw.ZT8")}, 1, "does not name ZT8A02"},
        {"unknown model", {"--chip", "ZT99", path("fw.bin")}, 2, "unknown chip model: ZT99"},
        {"model typed wrong", {"--chip", "ZT32A5", path("fw.bin")}, 2, "unknown chip model: ZT32A5; did you mean ZT32A05?"},
        {"missing file argument", {"--chip", "ZT32A05"}, 2, "file"},
        {"nonexistent file", {"--chip", "ZT32A05", path("none.bin")}, 2, "none.bin: No such file or directory"},
        {"a folder", {"--chip", "ZT32A05", dir.path().string()}, 2, " is a directory"},
        {"an ELF file, even as BIN", {"--chip", "ZT32A05", "--type", "bin", path("fw.elf")}, 1,
         "convert it to Intel HEX first: objcopy -O ihex " + path("fw.elf") + " out.hex"},
        {"HEX text as BIN", {"--chip", "ZT32A05", "--type", "bin", path("fw.HEX")}, 2,
         "--type bin does not fit " + path("fw.HEX") + ": it holds Intel HEX text"},
        {"HEX cut short", {"--chip", "ZT32A05", path("cut.hex")}, 1, "The hex file is cut short: it ends after line"},
        {"data past the chip", {"--chip", "ZT32A05", path("big.hex")}, 1,
         "big.hex: The firmware has data up to address 0x1000F, past the 64 KiB flash of ZT32A05"},
        {"64 KiB BIN for the 16 KiB chip", {"--chip", "ZT8A29", path("fw.bin")}, 1,
         "The firmware has data at addresses 0x3400 to 0x3FDF, where ZT8A29 takes none: it reads only 0x0 to 0x33FF "
         "(program), 0x3FE0 to 0x3FFF (code option) and 0x6808 to 0x680B (version stamp)"},
        {"ZT8 type for a 32-bit chip", {"--chip", "ZT32A05", "--type", "zt8", path("fw.bin")}, 2, "does not fit"},
        {"HEX type for a ZT8 chip", {"--chip", "ZT8A01", "--type", "hex", path("fw.txt")}, 2, "does not fit"},
        {"unknown type", {"--chip", "ZT32A05", "--type", "s19", path("fw.bin")}, 2, "s19"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case also asks for a dump, to show that a refusal leaves none behind. In the case
        // without a file, the dump path belongs to its option and does not stand in for the
        // missing argument.
        const test::ProgramRun r = info(c.args, {"--dump-image", path("dump.img")});
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(std::filesystem::exists(dir / "dump.img"));
    }
}

TEST_F(InfoCommandTest, DumpIsTheWholeImageAsLoaded) {
    const test::ProgramRun r = info({"--chip", "ZT32A01", "--dump-image", path("dump.img"), path("fw.bin")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The dump has the full image size however short the file: past the 64 KiB of fw.bin it holds
    // 0xFF.
    Bytes expected(FirmwareImage::kSize, 0xFF);
    std::copy(bin.begin(), bin.end(), expected.begin());
    EXPECT_EQ(test::readFile(dir / "dump.img"), expected);

    // The ZT8 read does not fill: the rest of the image is the zeroed start.
    ASSERT_EQ(info({"--chip", "ZT8A01", "--dump-image", path("dump.img"), path("fw.ZT8")}).exitCode, 0);
    // This run writes to the same dump.img, so the comparison also shows that the earlier dump was
    // replaced entirely.
    Bytes zt8Image(FirmwareImage::kSize, 0x00);
    std::copy(zt8.begin() + 256, zt8.end(), zt8Image.begin());
    EXPECT_EQ(test::readFile(dir / "dump.img"), zt8Image);

    const test::ProgramRun bad =
        info({"--chip", "ZT32A01", "--dump-image", path("no/such/folder/dump.img"), path("fw.bin")});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("cannot write"), std::string::npos) << bad.err;
    // The missing parent folders must not be created on the way to the failure.
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));
}

}  // namespace
}  // namespace isp
