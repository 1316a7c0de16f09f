// `isptool-cli program` on several units at once (--all, a repeated --path),
// and the packed sample updater with --all, against simulated devices in
// virtual time: the summary line of each unit, the count, the exit code, and
// which devices were worked on. Runs the built programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/FirmwareFiles.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace isp::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

TEST(CliGang, EachUnitIsSummedUpAndTheExitCodeCoversThemAll) {
    TempDir dir;
    const std::string hex = (dir / "fw.hex").string();
    writeFile(hex, makeHex(patternBytes(0x400, 7)));
    const fs::path cli = builtProgram("isptool-cli");
    const fs::path sample = builtProgram("isptool-sample-cli");
    const std::string ok = ": Program successfully";
    struct Case {
        const char* name;
        fs::path program;
        std::vector<std::string> args;  // after "program --virtual-time --quiet"
        int exit;
        std::vector<std::string> out;  // stdout, line by line (--quiet: the summary alone)
        const char* err;               // stderr must contain; nullptr: anything
    };
    const std::vector<std::string> file = {"--chip", "ZT32A05", "--file", hex};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), file.begin(), file.end());
        return args;
    };
    const Case cases[] = {
        {"two units", cli, with({"--all", "--simulate", "ZT32A05+ZT32A05"}), 0,
         {"sim:1 at port 1-1" + ok, "sim:2 at port 1-2" + ok, "2 of 2 units programmed"}, nullptr},
        {"three units, one on a port of its own", cli, with({"--all", "--simulate", "ZT32A05+ZT32A05:port=2-4.1+ZT32A05"}),
         0, {"sim:1 at port 1-1" + ok, "sim:2 at port 2-4.1" + ok, "sim:3 at port 1-3" + ok, "3 of 3 units programmed"},
         nullptr},
        // The others go on; the summary says which one failed and why.
        {"one unit failing", cli, with({"--all", "--simulate", "ZT32A05+ZT32A05:fail-write=40+ZT32A05"}), 1,
         {"sim:1 at port 1-1" + ok, "sim:2 at port 1-2: Program fail: transfer failed: set-feature failed on sim:2",
          "sim:3 at port 1-3" + ok, "2 of 3 units programmed"},
         "sim:2: Program Failed!!"},
        // Only a device that is not for this chip is attached.
        {"--all, no device", cli, with({"--all", "--simulate", "ZT8A01"}), 3, {}, "Can't Find USB HID Device!!"},
        {"--all with --path", cli, with({"--all", "--path", "sim:1", "--simulate", "ZT32A05+ZT32A05"}), 2, {},
         "--all and --path do not go together"},
        // sim:2 would fail at its first frame: it is never worked on.
        {"a chosen set", cli,
         with({"--path", "sim:1", "--path", "sim:3", "--simulate", "ZT32A05+ZT32A05:fail-write=0+ZT32A05"}), 0,
         {"sim:1 at port 1-1" + ok, "sim:3 at port 1-3" + ok, "2 of 2 units programmed"}, nullptr},
        {"a chosen unit missing", cli, with({"--path", "sim:1", "--path", "sim:9", "--simulate", "ZT32A05+ZT32A05"}), 1,
         {"sim:1 at port 1-1" + ok, "sim:9: Program fail: no device found (looked for boot loader 5EA1:7040 at sim:9)",
          "1 of 2 units programmed"},
         nullptr},
        {"no chosen unit there", cli, with({"--path", "sim:8", "--path", "sim:9", "--simulate", "ZT32A05"}), 3,
         {"sim:8: Program fail: no device found (looked for boot loader 5EA1:7040 at sim:8)",
          "sim:9: Program fail: no device found (looked for boot loader 5EA1:7040 at sim:9)", "0 of 2 units programmed"},
         nullptr},
        // The packed updater: its product's own identity first (a unit
        // running its firmware), then the boot loader's; the unit of another
        // chip is left alone.
        {"the packed updater", sample,
         {"--all", "--simulate", "ZT32A05+ZT32A05:mode=user,user-pid=0x5423+ZT8A01"}, 0,
         {"sim:2 at port 1-2" + ok, "sim:1 at port 1-1" + ok, "2 of 2 units programmed"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"program", "--virtual-time", "--quiet"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun r = RunProgram(c.program, args);
        EXPECT_EQ(r.exitCode, c.exit) << r.out << r.err;
        EXPECT_EQ(linesOf(r.out), c.out) << r.out << r.err;
        if (c.err) {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        }
    }
}

// Without --quiet, off a terminal: each unit's stages and progress lines
// carry its path, and a record line per unit ends with its port.
TEST(CliGang, ProgressLinesAndRecordLinesNameTheirUnit) {
    TempDir dir;
    const std::string hex = (dir / "fw.hex").string();
    writeFile(hex, makeHex(patternBytes(0x400, 7)));
    const std::string record = (dir / "record.txt").string();
    const ProgramRun r = RunProgram(builtProgram("isptool-cli"),
                                    {"program", "--virtual-time", "--all", "--chip", "ZT32A05", "--file", hex,
                                     "--record", record, "--simulate", "ZT32A05+ZT32A05:port=3-1"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string out = "\n" + r.out;
    for (const char* unit : {"sim:1", "sim:2"}) {
        SCOPED_TRACE(unit);
        for (const char* stage : {": Programming\n", ": Programming 100% ", ": Verifying\n"})
            EXPECT_NE(out.find(std::string("\n") + unit + stage), std::string::npos) << r.out;
    }
    std::vector<std::string> results;
    for (const std::string& line : linesOf(readText(record)))
        if (line.find("\tsuccess") != std::string::npos) results.push_back(line.substr(line.find('\t') + 1));
    ASSERT_EQ(results.size(), 2u) << readText(record);
    std::sort(results.begin(), results.end());
    EXPECT_TRUE(results[0].starts_with("sim:1\t5EA1:7040\tZT32A05\t")) << results[0];
    EXPECT_TRUE(results[0].ends_with("\tsuccess\t1-1")) << results[0];
    EXPECT_TRUE(results[1].starts_with("sim:2\t")) << results[1];
    EXPECT_TRUE(results[1].ends_with("\tsuccess\t3-1")) << results[1];
}

}  // namespace
}  // namespace isp::test
