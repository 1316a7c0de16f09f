// `isptool-cli program` end to end against the simulated device: every chip
// row is updated from a firmware file, and the exit codes and texts of the
// ways an update can go wrong. Runs the built program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/chips/ImageUse.h"
#include "core/image/FirmwareImage.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/RunProgram.h"
#include "tests/support/SampleFirmware.h"
#include "tests/support/TempDir.h"

namespace isp::test {
namespace {

// Runs the built isptool-cli as a child process and judges it from outside, by exit code, stdout
// and stderr. The fixture writes firmware files into a temporary directory and puts the `program`
// subcommand in front of the options a test gives; tests that need `info` start the program
// directly. Simulated devices belong to one run of the program, so a test states its devices again
// in each call and carries nothing over but files. The tests go from successful updates, through
// refused files and failing devices, to the texts shown for progress, passwords and the choice
// among several units.
class CliProgram : public ::testing::Test {
protected:
    // The image kind of the row decides the extension, .zt8 for 16-bit word images and .bin
    // otherwise, and the row number in the name keeps the samples of one test apart. A failed
    // write is recorded with EXPECT because gtest's ASSERT macros need a function returning void;
    // the path is returned even then.
    std::string sample(int row) {
        const std::string ext = initialChipRow(row).image_kind == kImageWords16 ? ".zt8" : ".bin";
        const std::string path = (dir_ / ("row" + std::to_string(row) + ext)).string();
        EXPECT_TRUE(writeSampleFirmware(row, path));
        return path;
    }

    // stdin is /dev/null: no terminal to ask on.
    ProgramRun run(std::vector<std::string> args) {
        // The subcommand has to be the first argument, ahead of the options. The vector is taken
        // by value, so the caller's list stays as it was.
        args.insert(args.begin(), "program");
        return RunProgram(cli_, args);
    }

    // The length test must come first: with a text of 3 characters and a tail of 5 the unsigned
    // subtraction would wrap to a huge position and compare() would throw std::out_of_range.
    static bool endsWith(const std::string& text, const std::string& tail) {
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    }

    const std::filesystem::path cli_ = builtProgram("isptool-cli");
    TempDir dir_;
};

TEST_F(CliProgram, UpdatesTheSimulatedDeviceOfEveryChipRow) {
    // The same model name goes to --chip and --simulate, so the device matches the chip asked for.
    // The checks are EXPECT, so one failing row does not keep the later ones from running; the
    // model is streamed to tell which row it was.
    for (int row = 0; row < kChipRowCount; ++row) {
        const std::string model = firstModelNameOfRow(row);
        const ProgramRun r = run({"--chip", model, "--simulate", model, "--virtual-time", "--file", sample(row)});
        EXPECT_EQ(r.exitCode, 0) << model << "\n" << r.out << r.err;
        EXPECT_TRUE(endsWith(r.out, "Program successfully\n")) << model << "\n" << r.out;
        EXPECT_NE(r.out.find("Programming 100%"), std::string::npos) << model;
    }
}

// Every model: a file carrying exactly what its chip's procedure reads (the
// data frames, the checksum range, the code option and the version stamp,
// wherever they lie) programs the simulated device; as HEX with only those
// stretches and as BIN with fill between them, or as a whole ZT8 file for
// the ZT8 family. One byte other than the fill outside them is refused.
TEST_F(CliProgram, EveryModelProgramsWhatItsProcedureReadsAndRefusesDataElsewhere) {
    // Goes through model names, not rows; name.id is the row a model belongs to. Files are named
    // after the model, so models that share a row do not share files.
    for (const ISP_ChipName& name : chipModelNames()) {
        const std::string model = name.name;
        const int row = name.id;
        SCOPED_TRACE(model);
        const ISP_ChipInfo& info = initialChipRow(row);
        const Bytes image = goodImage(row, {info.version0, info.version1, info.version2, info.variant});
        const ImageUse use = ImageUse::ofRow(row);
        std::vector<std::string> files;
        if (info.image_kind == kImageWords16) {
            files.push_back((dir_ / (model + ".zt8")).string());
            // The model name is passed besides the row because a ZT8 file has to name the chip it
            // is for; a file for another model is refused, as the ZT8A07 case further down shows.
            // A failed write ends the whole test here, not just this model.
            ASSERT_TRUE(writeSampleFirmware(row, files.back(), name.name));
        } else {
            files.push_back((dir_ / (model + ".bin")).string());
            // The BIN stops at the end of the last stretch the procedure reads, so the gaps
            // between stretches are in the file but nothing lies after them.
            writeFile(files.back(), Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(use.end())));
            std::string hex;
            // Upper 16 address bits now in force in the HEX text. A HEX file starts at 0 without
            // saying so, hence data in the first 64 KiB needs no address record.
            std::uint32_t upper = 0;
            for (const ImageStretch& s : use.stretches()) {
                for (std::size_t at = s.begin; at < s.end; at += 16) {
                    // A data record holds 16 address bits, so a new upper half must be announced
                    // before the data it applies to. Going from 0x1FFF0 to 0x20000, the upper half
                    // changes from 1 to 2 and one hexLinear(2) is written; the assignment inside
                    // the call remembers it.
                    if (at >> 16 != upper) hex += hexLinear(static_cast<std::uint16_t>(upper = at >> 16));
                    // The last record of a stretch may be shorter: 0x100 to 0x118 gives one of 16
                    // bytes and one of 8, so no byte beyond the stretch gets into the file.
                    const std::size_t n = std::min<std::size_t>(16, s.end - at);
                    hex += hexData(static_cast<std::uint16_t>(at), Bytes(image.begin() + static_cast<std::ptrdiff_t>(at),
                                                                         image.begin() + static_cast<std::ptrdiff_t>(at + n)));
                }
            }
            files.push_back((dir_ / (model + ".hex")).string());
            writeFile(files.back(), hex + hexEnd());
        }
        // Both forms of the same content must program alike; each run starts with a new simulated
        // device.
        for (const std::string& file : files) {
            const ProgramRun r = run({"--chip", model, "--simulate", model, "--virtual-time", "--file", file});
            EXPECT_EQ(r.exitCode, 0) << file << "\n" << r.out << r.err;
            EXPECT_TRUE(endsWith(r.out, "Program successfully\n")) << file << "\n" << r.out;
        }
        if (info.image_kind == kImageWords16) continue;  // HEX and BIN are not theirs

        // The first byte outside what the chip reads, then the last before 1 MiB.
        const std::size_t firstGap = use.stretches()[0].begin > 0 ? 0 : use.stretches()[0].end;
        // With a first stretch from 0 to 0x8000 the probes are 0x8000 and 0xFFFFF; if that stretch
        // started higher, the first probe would be 0.
        for (const std::size_t at : {firstGap, std::size_t{0xFFFFF}}) {
            // The file must be long enough to contain the probed byte: a gap inside the used range
            // keeps the length use.end(), while 0xFFFFF needs 0x100000 bytes. The image has to be
            // at least that long for these iterators to be valid.
            Bytes outside(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(std::max(use.end(), at + 1)));
            const std::uint8_t fill = FirmwareImage::FillValue(row);
            // Blanks what follows the used range, so that the byte set next is the one the refusal
            // must be about.
            std::fill(outside.begin() + static_cast<std::ptrdiff_t>(use.end()), outside.end(), fill);
            // The complement differs from the fill whatever the chip's fill is, 0xFF for 0x00 for
            // instance. The cast cuts the result back to a byte after promotion to int.
            outside[at] = static_cast<std::uint8_t>(~fill);
            const std::string bad = (dir_ / (model + "-outside.bin")).string();
            writeFile(bad, outside);
            char where[16];
            std::snprintf(where, sizeof where, "0x%zX", at);
            // `info` checks the file without a device. Exit code 1 stands for a fault in the
            // content, and the message must give the address in upper-case hex without padding,
            // such as 0xFFFFF.
            const ProgramRun r = RunProgram(cli_, {"info", "--chip", model, bad});
            EXPECT_EQ(r.exitCode, 1) << where << "\n" << r.out << r.err;
            EXPECT_NE(r.err.find(where), std::string::npos) << r.err;
        }
    }
}

TEST_F(CliProgram, FailuresMapToExitCodesWithTheirTexts) {
    const std::string zt8 = sample(0), bin = sample(14);
    const std::string missing = (dir_ / "missing.bin").string();
    // Exit codes in the table: 2 when the call is refused for its arguments or a file that cannot
    // be opened, 3 when no matching device is there, 1 when the firmware's content is refused or
    // the update itself fails. A result line is expected just where a device was worked on.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exit;
        std::vector<std::string> err;  // texts stderr must contain
        const char* last;              // last stdout line, or nullptr for none
    } cases[] = {
        {"short password", {"--chip", "ZT8A01", "--simulate", "ZT8A01", "--file", zt8, "--password", "1234567"}, 2,
         {"Password should be 8 characters!!\nWrong Password Format!!"}, nullptr},
        {"letter in password", {"--chip", "ZT8A01", "--simulate", "ZT8A01", "--file", zt8, "--password", "1234567x"}, 2,
         {"Only 0 ~ 9 can be filled!!\nWrong Password Format!!"}, nullptr},
        {"empty password", {"--chip", "ZT8A01", "--simulate", "ZT8A01", "--file", zt8, "--password", ""}, 2,
         {"Password should be entered!!"}, nullptr},
        {"unreadable firmware", {"--chip", "ZT32A05", "--simulate", "ZT32A05", "--file", missing}, 2,
         {missing + ": No such file or directory"}, nullptr},
        {"ZT8 for another chip: refused for its content, as by info", {"--chip", "ZT8A07", "--simulate", "ZT8A07", "--file", zt8}, 1,
         {"does not name ZT8A07"}, nullptr},
        {"unknown model", {"--chip", "ZT9", "--file", zt8}, 2, {"unknown chip model"}, nullptr},
        {"record that cannot be written: before the device",
         {"--chip", "ZT32A05", "--simulate", "ZT32A05", "--virtual-time", "--file", bin, "--record",
          (dir_ / "no" / "record.txt").string()},
         2, {"--record: "}, nullptr},
        {"bad security level", {"--chip", "ZT32A05", "--simulate", "ZT32A05", "--file", bin, "--security", "4"}, 2,
         {}, nullptr},
        {"bad boot command", {"--chip", "ZT32A05", "--simulate", "ZT32A05", "--file", bin, "--boot-cmd", "12345"}, 2,
         {"16 hex digits"}, nullptr},
        {"no device", {"--chip", "ZT32A05", "--simulate", "ZT8A01", "--virtual-time", "--file", bin}, 3,
         {"Can't Find USB HID Device!!"}, nullptr},
        {"wrong password on the device",
         {"--chip", "ZT8A01", "--simulate", "ZT8A01", "--virtual-time", "--file", zt8, "--password", "11111111"}, 1,
         {"Protocol Handshake Error!!"}, "Program fail"},
        {"permission denied",
         {"--chip", "ZT32A05", "--simulate", "ZT32A05:deny-open", "--virtual-time", "--file", bin}, 1,
         {"Return Boot Mode Failed!!", "permission denied"}, "Program fail"},
        {"X'tal differs, no terminal",
         {"--chip", "ZT8A01", "--simulate", "ZT8A01:co6=00", "--virtual-time", "--file", zt8}, 1,
         {"X'tal setting in code option does not match!! Do you want to continue?"}, "Program fail"},
        {"X'tal differs, --yes",
         {"--chip", "ZT8A01", "--simulate", "ZT8A01:co6=00", "--virtual-time", "--yes", "--file", zt8}, 0,
         {"X'tal setting in code option does not match!! Do you want to continue? yes"}, "Program successfully"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exit) << r.out << r.err;
        // A case with an empty list, such as the bad security level, is checked by its exit code
        // and missing result line alone.
        for (const std::string& text : c.err) EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
        if (c.last) {
            EXPECT_TRUE(endsWith(r.out, std::string(c.last) + "\n")) << r.out;
        } else {
            // The trailing space matters: it matches "Program fail" and "Program successfully" but
            // not the stage name "Programming".
            EXPECT_EQ(r.out.find("Program "), std::string::npos) << "no run, no result line:\n" << r.out;
        }
    }
}

// A script sees the same code for the same file whichever command read it.
TEST_F(CliProgram, AFileFaultGivesTheSameCodeAsInfo) {
    const std::string hex = makeHex(patternBytes(0x100, 3));
    // Dropping the last five characters leaves the final record incomplete.
    writeFile(dir_ / "cut.hex", hex.substr(0, hex.size() - 5));
    // Puts the data at 0x10000, just past the 64 KiB of a ZT32A05.
    writeFile(dir_ / "big.hex", makeHex(patternBytes(0x100, 3), 0x10000));
    // The literal is split because a hex escape takes in all hex digits after it, and the E of ELF
    // is one. The count of 7 covers the four magic bytes and the three after them.
    writeFile(dir_ / "fw.elf", std::string("\x7F" "ELF\x02\x01\x01", 7) + std::string(100, '\0'));
    writeFile(dir_ / "fw.s19", "S1130000285F245F2212226A000424290008237C2A\n");
    // A good record followed by one with a wrong checksum: 03 00 30 00 02 33 7A add up to 0xE2,
    // which calls for 1E, and the record ends in 1F.
    writeFile(dir_ / "bad.hex", hexData(0, {1}) + ":0300300002337A1F\n");
    // Code 2 means the path could not be read as a file, code 1 that it was read and its content
    // refused.
    struct Case {
        const char* file;
        int exit;
    } cases[] = {{"missing.hex", 2}, {"", 2} /* the folder */, {"fw.elf", 1}, {"fw.s19", 1},
                 {"cut.hex", 1},     {"big.hex", 1},           {"bad.hex", 1}};
    for (const Case& c : cases) {
        const std::string path = (dir_ / c.file).string();
        SCOPED_TRACE(path);
        const ProgramRun info = RunProgram(cli_, {"info", "--chip", "ZT32A05", path});
        const ProgramRun program =
            run({"--chip", "ZT32A05", "--simulate", "ZT32A05", "--virtual-time", "--file", path});
        // Both commands are held to the expected code rather than to each other, so a change that
        // moved both together would still be noticed.
        EXPECT_EQ(info.exitCode, c.exit) << info.err;
        EXPECT_EQ(program.exitCode, c.exit) << program.err;
        EXPECT_EQ(program.out.find("Program "), std::string::npos) << program.out;
    }
}

TEST_F(CliProgram, VerboseShowsTheEngineLogAndQuietHidesProgress) {
    const std::string bin = sample(17);
    const ProgramRun r =
        run({"--chip", "ZT32A06", "--simulate", "ZT32A06", "--virtual-time", "--quiet", "--verbose", "--file", bin});
    EXPECT_EQ(r.exitCode, 0);
    // Compared whole, so with --quiet any stage, progress or device line on stdout fails the test.
    // The log asked for by --verbose must therefore go to stderr.
    EXPECT_EQ(r.out, "Program successfully\n");
    EXPECT_NE(r.err.find("----VID: 5EA1  PID: 7120-----  No. 001"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Data Verify OK!!"), std::string::npos);
    EXPECT_NE(r.err.find("Total Time = "), std::string::npos);
}

TEST_F(CliProgram, ADeviceInUserModeIsFoundByItsOwnIdentityFirst) {
    const std::string bin = sample(14);
    const ProgramRun r = run({"--chip", "ZT32A05", "--simulate", "ZT32A05:mode=user,user-pid=0x9413", "--vid", "5EA1",
                              "--pid", "9413", "--virtual-time", "--verbose", "--file", bin});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // Success alone would not show which identity found the device; the log line must carry the
    // PID given by --pid, not the boot loader's.
    EXPECT_NE(r.err.find("----VID: 5EA1  PID: 9413-----"), std::string::npos) << r.err;
}

// Plain lines off a terminal: every stage, the bytes sent, the time, and the total at the end.
TEST_F(CliProgram, ProgressShowsEveryStageWithBytesAndTime) {
    const ProgramRun r = run({"--chip", "ZT32A06", "--simulate", "ZT32A06", "--virtual-time", "--file", sample(17)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The newline in "Programming\n" picks the stage line and skips progress lines such as
    // "Programming 50% ...".
    const std::size_t erase = r.out.find("Chip Erasing\n"), program = r.out.find("Programming\n"),
                      verify = r.out.find("Verifying\n"), wrote = r.out.find("wrote 131072 bytes in ");
    ASSERT_NE(erase, std::string::npos) << r.out;
    ASSERT_NE(wrote, std::string::npos) << r.out;
    // These comparisons also catch a missing stage: find() then gives npos, the largest value,
    // which cannot be less than the next position.
    EXPECT_LT(erase, program);
    EXPECT_LT(program, verify);
    EXPECT_LT(verify, wrote);
    EXPECT_NE(r.out.find("Programming 50% 65536/131072 bytes "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Chip Erasing 100% "), std::string::npos) << r.out;
    EXPECT_TRUE(endsWith(r.out, " s\nProgram successfully\n")) << r.out;
    EXPECT_EQ(r.out.find('\r'), std::string::npos) << "no bar off a terminal";
}

// A password a chip's procedure never sends is said to do nothing; one the
// device refuses is named as the cause, besides the handshake text.
TEST_F(CliProgram, PasswordsTheDeviceNeverSeesOrRefusesAreSaidSo) {
    const std::string zt8 = sample(0), bin = sample(14);
    const std::string noEffect = "--password has no effect on ZT32A05: its update procedure sends no password";
    const std::string refused = "the device refused the password";

    // The password would be refused by a default ZT8A01, yet this run must succeed with a mere
    // notice, since a ZT32A05 is never sent it.
    ProgramRun r = run({"--chip", "ZT32A05", "--simulate", "ZT32A05", "--virtual-time", "--file", bin, "--password",
                        "11111111"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find(noEffect), std::string::npos) << r.err;

    // The counterpart: a password that the simulated device accepts, on a chip whose procedure
    // sends it, so the notice must stay away.
    r = run({"--chip", "ZT8A01", "--simulate", "ZT8A01", "--virtual-time", "--file", zt8, "--password", "40719253"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("no effect"), std::string::npos) << "the 8-byte family sends it:\n" << r.err;

    r = run({"--chip", "ZT8A01", "--simulate", "ZT8A01", "--virtual-time", "--file", zt8, "--password", "11111111"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Protocol Handshake Error!!"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(refused), std::string::npos) << r.err;

    // Another handshake failure is not blamed on the password.
    r = run({"--chip", "ZT8A01", "--simulate", "ZT8A01:co6=00", "--virtual-time", "--file", zt8});
    // The exit code equals that of the refused password, so the missing text is what tells the two
    // failures apart.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.find(refused), std::string::npos) << r.err;
}

// Two units on one station: the tool never chooses between them by itself.
// The first refuses the default password, so only a run on the second can
// succeed: --path decides which unit is worked on.
TEST_F(CliProgram, SeveralDevicesNeedAPathAndThePathUsedIsPrinted) {
    const std::string zt8 = sample(0);
    // The plus sign separates two units, which become sim:1 and sim:2 in that order; the first is
    // given a password of its own.
    const std::vector<std::string> base = {"--chip", "ZT8A01", "--simulate", "ZT8A01:password=11111111+ZT8A01",
                                           "--virtual-time", "--file", zt8};
    // Puts the common options before the extra ones, so the runs below differ in nothing but what
    // they pass here.
    const auto with = [&](std::vector<std::string> extra) {
        extra.insert(extra.begin(), base.begin(), base.end());
        return run(extra);
    };

    const ProgramRun several = with({});
    // Code 2, as for a wrong call: the user has to add an option, and the message lists the paths
    // to choose from.
    EXPECT_EQ(several.exitCode, 2) << several.out << several.err;
    EXPECT_NE(several.err.find("2 devices match 5EA1:7300: sim:1, sim:2"), std::string::npos) << several.err;
    EXPECT_NE(several.err.find("pick one with --path"), std::string::npos) << several.err;
    EXPECT_EQ(several.out.find("Program "), std::string::npos) << "no device was worked on:\n" << several.out;

    const ProgramRun second = with({"--path", "sim:2"});
    EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_NE(second.out.find("device: sim:2 (5EA1:7300, boot loader)\n"), std::string::npos) << second.out;

    const ProgramRun first = with({"--path", "sim:1"});
    // Failing here is the proof that --path is obeyed: a tool that moved on to the other unit
    // would succeed.
    EXPECT_EQ(first.exitCode, 1) << first.out << first.err;
    EXPECT_NE(first.out.find("device: sim:1 "), std::string::npos) << first.out;

    const ProgramRun absent = with({"--path", "sim:7"});
    // A path that matches nothing counts as no device, although two suitable units are attached.
    EXPECT_EQ(absent.exitCode, 3) << absent.out << absent.err;
    EXPECT_NE(absent.err.find("Can't Find USB HID Device!!"), std::string::npos) << absent.err;

    // --quiet keeps stdout to the result line; the path goes to stderr.
    const ProgramRun quiet = with({"--path", "sim:2", "--quiet"});
    EXPECT_EQ(quiet.out, "Program successfully\n");
    EXPECT_NE(quiet.err.find("device: sim:2 "), std::string::npos) << quiet.err;
}

}  // namespace
}  // namespace isp::test
