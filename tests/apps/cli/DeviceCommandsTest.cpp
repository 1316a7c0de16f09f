// isptool-cli's device-facing commands as a user runs them: chips, devices,
// probe, and the transfer trace, against the simulated device.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace isp::test {
namespace {

namespace fs = std::filesystem;

// Runs the built isptool-cli as a separate process and checks its exit code, stdout and stderr. A
// test hands run() an argument list and reads the ProgramRun it returns; the --simulate text
// describes the devices the command is to find, joined by '+' and numbered sim:1, sim:2 in that
// order. GoogleTest builds a new fixture for each test, so dir_, where the trace and firmware
// files go, is never shared between tests. Most checks look for a piece of the output, so a
// changed message, field order or exit code fails here.
class CliDevices : public ::testing::Test {
protected:
    // Only the trace test passes options, to set a variable in the child's environment; the other
    // calls rely on the default.
    ProgramRun run(const std::vector<std::string>& args, const RunOptions& options = {}) {
        return RunProgram(cli_, args, options);
    }

    const fs::path cli_ = builtProgram("isptool-cli");
    TempDir dir_;
};

TEST_F(CliDevices, ChipsListsEveryModelOnePerLine) {
    const ProgramRun r = run({"chips"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) ++count;
    // Counts every line of stdout, so a heading or a total line would fail this as surely as a
    // missing chip. A model added to the table needs this number raised.
    EXPECT_EQ(count, 40);
    // The family need not be the model itself: ZT8A23 is listed under ZT8A34. The closing line
    // feed makes procedure the last field of the line.
    EXPECT_NE(r.out.find("ZT8A23 row=5 family=ZT8A34 image-kind=0 boot-id=5EA1:7500 report=8 procedure=5\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("ZT34A01 row=21 family=ZT34A01 image-kind=1 boot-id=5EA1:7210 report=64 procedure=9\n"),
              std::string::npos);
}

TEST_F(CliDevices, ProbeChecksTheBootLoaderAgainstTheChipTable) {
    // One row per probe run. A row can hold text that spans a line feed, which also fixes what
    // follows what: on ZT32A01 the check comes right after the security marking, while on ZT32A06
    // the parameter block does.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // 1 is a device that was found but refused or failed a transfer, 2 is arguments that
        // cannot be used, 3 is no device of the chip.
        int exit;
        const char* inOut;
        // Null leaves stderr unchecked. inOut has no such escape: it goes straight to find(),
        // which must not get a null pointer.
        const char* inErr;
    } cases[] = {
        {"64-byte family", {"probe", "--chip", "ZT32A05", "--simulate", "ZT32A05"}, 0, "check: OK", nullptr},
        {"0x2x command set", {"probe", "--chip", "ZT8A24", "--simulate", "ZT8A24"}, 0, "firmware version: 00 07 00 00",
         nullptr},
        {"second variant", {"probe", "--chip", "ZT8A01", "--simulate", "ZT8A01:variant=1"}, 0, "parameter block: 1",
         nullptr},
        {"variant the procedure refuses", {"probe", "--chip", "ZT8A01", "--simulate", "ZT8A01:variant=2"}, 1,
         "check: Firmware Version does not match this chip !!", nullptr},
        {"version bytes given explicitly", {"probe", "--chip", "ZT8A07", "--simulate", "ZT8A07:version=00020000"}, 0,
         "check: OK", nullptr},
        {"wrong family bytes", {"probe", "--chip", "ZT8A07", "--simulate", "ZT8A07:version=00030000"}, 1,
         "check: Firmware Version is not for this chip!!", nullptr},
        {"CS3 on a row that refuses it, as program does", {"probe", "--chip", "ZT32A01", "--simulate", "ZT32A01:security=cs3"}, 1,
         "security marking: AA 55\ncheck: Security = CS3, Unsupport  ISP Download !!", nullptr},
        {"CS3 on a row that programs it", {"probe", "--chip", "ZT32A06", "--simulate", "ZT32A06:security=cs3"}, 0,
         "security marking: AA 55\nparameter block:", nullptr},
        {"no device of that chip", {"probe", "--chip", "ZT32A05", "--simulate", "ZT8A01"}, 3, "",
         "Can't Find USB HID Device!!"},
        {"unknown model", {"probe", "--chip", "ZT32A5", "--simulate", "ZT32A05"}, 2, "",
         "unknown chip model: ZT32A5"},
        {"bad simulate text", {"probe", "--chip", "ZT32A05", "--simulate", "ZT32A05:nonsense=1"}, 2, "",
         "bad --simulate text"},
        {"half an identity", {"probe", "--chip", "ZT32A05", "--vid", "5EA1", "--simulate", "ZT32A05"}, 2, "",
         "--vid and --pid"},
        {"failing device", {"probe", "--chip", "ZT8A01", "--simulate", "ZT8A01:fail-read=1"}, 1,
         "Command In :Get Firmware Version", "transfer failed"},
    };
    for (const Case& c : cases) {
        // All rows share the same assertions, so the row's name is what tells a failure apart.
        SCOPED_TRACE(c.name);
        const ProgramRun r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exit) << r.out << r.err;
        EXPECT_NE(r.out.find(c.inOut), std::string::npos) << r.out;
        if (c.inErr) {
            EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
        }
    }
}

TEST_F(CliDevices, ProbeFollowsADeviceIntoItsBootLoader) {
    // In user mode the device answers to another identity (5EA1:1000) than in its boot loader
    // (5EA1:7300), so --vid and --pid have to name the one it has now.
    const ProgramRun user =
        run({"probe", "--chip", "ZT8A01", "--vid", "5EA1", "--pid", "1000", "--simulate", "ZT8A01:mode=user"});
    ASSERT_EQ(user.exitCode, 0) << user.err;
    EXPECT_NE(user.out.find("mode: user"), std::string::npos);
    EXPECT_EQ(user.out.find("mode: boot loader"), std::string::npos) << "nothing is sent without --enter-boot";

    // The same device with --enter-boot added: probe must send it to its boot loader, find it
    // again under the new identity and go on to check it there.
    const ProgramRun boot = run({"probe", "--chip", "ZT8A01", "--vid", "5EA1", "--pid", "1000", "--enter-boot",
                                 "--simulate", "ZT8A01:mode=user,gone-ms=500"});
    ASSERT_EQ(boot.exitCode, 0) << boot.err;
    // Path and mode are matched as one text across the line feed, which ties user mode to sim:1;
    // the next check ties the boot loader to sim:2 in the same way.
    EXPECT_NE(boot.out.find("device: sim:1\nmode: user"), std::string::npos) << boot.out;
    // Re-enumerated as a new node under the boot-loader identity.
    EXPECT_NE(boot.out.find("device: sim:2\nmode: boot loader\nidentity: 5EA1:7300"), std::string::npos) << boot.out;
    EXPECT_NE(boot.out.find("check: OK"), std::string::npos);
}

TEST_F(CliDevices, DevicesTellsMatchingFromNonMatchingReportLengths) {
    ProgramRun r = run({"devices", "--chip", "ZT32A01", "--simulate", "ZT32A01"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("sim:1 5EA1:7900 version=0x0001 feature-length=65 report-id=0 class=hid"), std::string::npos)
        << r.out;
    // The leading space matters: "no-match" also contains "match", but with a hyphen before it.
    EXPECT_NE(r.out.find(" match"), std::string::npos);

    // A device whose report length differs is still listed, marked no-match, yet the command exits
    // 3 because nothing usable was found.
    r = run({"devices", "--chip", "ZT32A01", "--simulate", "ZT32A01:feature-length=9"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.out.find("no-match"), std::string::npos) << r.out;

    // A device that may not be opened is reported in its line and does not make the listing fail.
    r = run({"devices", "--chip", "ZT32A01", "--simulate", "ZT32A01:deny-open=1"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("access=permission denied"), std::string::npos) << r.out;

    // No filter: every HID device, with its serial number and the chips whose boot loader it looks like.
    r = run({"devices", "--simulate", "ZT32A01+ZT8A01:mode=user,serial=AB12"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("sim:1 5EA1:7900 "), std::string::npos) << r.out;
    // The simulate text gives this device no serial, so SIM1 appears. Three chips share the
    // identity 5EA1:7900, and the listing names all of them since it cannot tell which one is
    // there.
    EXPECT_NE(r.out.find("serial=\"SIM1\" match boot-loader-of=ZT32A01,ZT32A02,ZT32A03\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("sim:2 5EA1:1000 "), std::string::npos) << r.out;
    // The line ends right after no-match: a device in user mode gets no boot-loader-of field. It
    // does not change the exit code either, which stays 0 for the whole listing.
    EXPECT_NE(r.out.find("serial=\"AB12\" no-match\n"), std::string::npos) << r.out;
}

// A chip name in any letter case is the chip; a typo gets a suggestion, and
// a device waiting in another chip's boot loader is named when none is found.
TEST_F(CliDevices, ChipNamesForgiveLetterCaseAndNotFoundSaysWhatIsThere) {
    ProgramRun r = run({"probe", "--chip", "zt32a05", "--simulate", "ZT32A05"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The output uses the table's spelling, not the one typed.
    EXPECT_NE(r.out.find("chip: ZT32A05 "), std::string::npos) << r.out;

    // The typo lacks one zero. It is refused with a suggestion rather than corrected, even though
    // the simulated device is the chip that was meant.
    r = run({"probe", "--chip", "ZT32A5", "--simulate", "ZT32A05"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("unknown chip model: ZT32A5; did you mean ZT32A05?"), std::string::npos) << r.err;

    // ZT32A07 is a real model, so this is a device not found (3) and not a usage error (2).
    r = run({"probe", "--chip", "ZT32A07", "--simulate", "ZT32A05"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("found 5EA1:7040 (sim:1), the boot loader of ZT32A05; did you mean --chip ZT32A05?"),
              std::string::npos)
        << r.err;
}

// The trace is a contract other tools read: header, then one line per
// transfer with a millisecond time stamp, direction and the data bytes.
TEST_F(CliDevices, TraceRecordsEveryTransferInTheDocumentedFormat) {
    // The same probe is traced twice, once through --trace and once through ISPTOOL_TRACE, and
    // both files go through the same checks.
    const fs::path byOption = dir_ / "option.trace", byEnv = dir_ / "env.trace";
    ASSERT_EQ(run({"probe", "--chip", "ZT8A01", "--simulate", "ZT8A01", "--trace", byOption.string()}).exitCode, 0);
    RunOptions traced;
    traced.environment = {{"ISPTOOL_TRACE", byEnv.string()}};
    ASSERT_EQ(run({"probe", "--chip", "ZT8A01", "--simulate", "ZT8A01"}, traced).exitCode, 0);
    for (const fs::path& path : {byOption, byEnv}) {
        const std::string trace = readText(path);
        SCOPED_TRACE(trace);
        std::istringstream lines(trace);
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line, "# isptool trace 1");
        // Milliseconds always have three digits, and '!' marks a transfer that failed. The byte
        // group may occur zero times, as a failed read has no data to show.
        const std::regex transfer(R"(\d+\.\d{3} (W|R|W!|R!)( [0-9A-F]{2})*)");
        int transfers = 0;
        // The header was taken by the getline above, so only transfers are counted here.
        while (std::getline(lines, line)) {
            EXPECT_TRUE(std::regex_match(line, transfer)) << line;
            ++transfers;
        }
        EXPECT_EQ(transfers, 2);  // get firmware version: request, reply
        EXPECT_NE(trace.find("0.000 W 01 AA 55 00 00 00 00 00\n"), std::string::npos);
        // The request is expected at 0.000, but the reply is matched from its direction on,
        // because its time can differ from run to run.
        EXPECT_NE(trace.find(" R 01 AA 55 00 00 01 00 00\n"), std::string::npos);
    }
    // The trace must survive a failing run, where it is most needed: the probe exits 1 and the
    // failed read is still in the file.
    const fs::path failing = dir_ / "fail.trace";
    EXPECT_EQ(run({"probe", "--chip", "ZT8A01", "--simulate", "ZT8A01:fail-read=1", "--trace", failing.string()})
                  .exitCode,
              1);
    EXPECT_NE(readText(failing).find(" R!\n"), std::string::npos) << readText(failing);
    // A trace file that cannot be created gives exit code 2, although the same probe without it
    // succeeds.
    EXPECT_EQ(run({"probe", "--chip", "ZT8A01", "--simulate", "ZT8A01", "--trace", "/nonexistent/dir/x.trace"})
                  .exitCode,
              2);
}

TEST_F(CliDevices, ProbeOfSeveralDevicesNeedsAPath) {
    // Two units with one identity, differing in their variant, so the output can show which of
    // them answered.
    const std::string sim = "ZT8A01+ZT8A01:variant=1";
    const ProgramRun several = run({"probe", "--chip", "ZT8A01", "--simulate", sim});
    EXPECT_EQ(several.exitCode, 2) << several.out << several.err;
    EXPECT_NE(several.err.find("2 devices match 5EA1:7300: sim:1, sim:2"), std::string::npos) << several.err;
    EXPECT_NE(several.err.find("pick one with --path"), std::string::npos) << several.err;

    const ProgramRun second = run({"probe", "--chip", "ZT8A01", "--simulate", sim, "--path", "sim:2"});
    EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_NE(second.out.find("device: sim:2\n"), std::string::npos) << second.out;
    // Only the second unit was given variant 1, so this proves that --path chose the device and
    // not just the name printed.
    EXPECT_NE(second.out.find("variant: 1\n"), std::string::npos) << "the second unit answered:\n" << second.out;

    // A path that matches neither unit counts as no device (3), not as an ambiguous choice (2).
    const ProgramRun absent = run({"probe", "--chip", "ZT8A01", "--simulate", sim, "--path", "/dev/hidraw9"});
    EXPECT_EQ(absent.exitCode, 3) << absent.out << absent.err;
}

// What probe says of a device is what program then does with it: a device
// probe calls fine is updated, one it refuses is refused by the run too.
TEST_F(CliDevices, ProbeAgreesWithProgram) {
    const fs::path firmware = dir_.path() / "fw.bin";
    {
        // The inner block closes the stream, so all 256 bytes are on disk before the program opens
        // the file.
        std::ofstream out(firmware, std::ios::binary);
        out << std::string(256, '\x5A');
    }
    // The same CS3 marking is refused on two chips and accepted on ZT32A06, so the verdict has to
    // come from the chip's row and not from the marking alone.
    struct Case {
        const char* chip;
        const char* sim;
        int exit;  // of both
    } cases[] = {
        {"ZT32A01", "ZT32A01:security=cs3", 1}, {"ZT32A05", "ZT32A05:security=cs3", 1},
        {"ZT32A06", "ZT32A06:security=cs3", 0}, {"ZT32A05", "ZT32A05", 0},
        {"ZT32A05", "ZT32A05:version=20030001", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sim);
        const ProgramRun probe = run({"probe", "--chip", c.chip, "--simulate", c.sim});
        const ProgramRun program = run({"program", "--chip", c.chip, "--simulate", c.sim, "--virtual-time", "--file",
                                        firmware.string()});
        EXPECT_EQ(probe.exitCode, c.exit) << probe.out << probe.err;
        EXPECT_EQ(program.exitCode, c.exit) << program.out << program.err;
        // A device that passes has "check: OK", which the run has no reason to repeat on stderr.
        if (c.exit != 0) {
            // The reason probe gives is the text the run reports.
            const std::string check = probe.out.substr(probe.out.find("check: ") + 7);
            // Drops the 7 characters of "check: " and everything from the line feed on: "check:
            // Security = CS3, ..." leaves "Security = CS3, ..." to look for.
            EXPECT_NE(program.err.find(check.substr(0, check.find('\n'))), std::string::npos) << program.err;
        }
    }
}

}  // namespace
}  // namespace isp::test
