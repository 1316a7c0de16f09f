// --json of every isptool-cli command: every line of stdout is a JSON object a
// real parser (Python's json module) accepts, for results and failures, and
// strings with quotes, backslashes, control characters and bytes that are not
// UTF-8 come out escaped.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/FirmwareFiles.h"
#include "tests/support/RunProgram.h"
#include "tests/support/SampleFirmware.h"
#include "tests/support/TempDir.h"

namespace isp::test {
namespace {

namespace fs = std::filesystem;

// Parses each line of stdin strictly and prints it back in one canonical form
// (keys sorted, ASCII only), one line each; exits 1 naming a line that is not
// a JSON object.
constexpr const char* kParser = R"py(
import json, sys
data = sys.stdin.buffer.read()
if not data.endswith(b"\n"):
    sys.exit("output does not end with a line feed")
for n, line in enumerate(data.split(b"\n")[:-1], 1):
    try:
        value = json.loads(line.decode("utf-8"))
    except Exception as e:
        sys.exit("line %d is not JSON: %r (%s)" % (n, line, e))
    if not isinstance(value, dict):
        sys.exit("line %d is not an object" % n)
    print(json.dumps(value, sort_keys=True, ensure_ascii=True))
)py";

class CliJson : public ::testing::Test {
protected:
    // The command's stdout, each line parsed and printed back canonically.
    std::string parsed(const std::vector<std::string>& args, int expectedExit) {
        const ProgramRun r = RunProgram(cli_, args);
        EXPECT_EQ(r.exitCode, expectedExit) << r.out << r.err;
        RunOptions feed;
        feed.input = r.out;
        const ProgramRun p = RunProgram("python3", {"-c", kParser}, feed);
        EXPECT_EQ(p.exitCode, 0) << p.err << "\n" << r.out;
        return p.out;
    }

    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    const fs::path cli_ = builtProgram("isptool-cli");
    TempDir dir_;
};

TEST_F(CliJson, ChipsDevicesProbeAndInfoGiveOneObject) {
    const std::string hex = (dir_.path() / "fw.hex").string();
    writeFile(hex, makeHex(patternBytes(0x100, 3)));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exit;
        std::vector<std::string> parts;  // in the canonical line
    } cases[] = {
        {"chips", {"chips", "--json"}, 0,
         {"\"command\": \"chips\"", "\"model\": \"ZT8A23\"", "\"boot_id\": \"5EA1:7500\"", "\"ok\": true"}},
        {"devices", {"devices", "--json", "--simulate", "ZT32A05"}, 0,
         {"\"path\": \"sim:1\"", "\"boot_loader_of\": [\"ZT32A05\"]", "\"serial\": "}},
        {"devices, none", {"devices", "--json", "--chip", "ZT8A01", "--simulate", "ZT32A05"}, 3,
         {"\"devices\": []", "\"exit\": 3", "Can't Find USB HID Device!!"}},
        {"probe", {"probe", "--json", "--chip", "ZT32A05", "--simulate", "ZT32A05"}, 0,
         {"\"check\": \"OK\"", "\"path\": \"sim:1\"", "\"end\": \"ok\""}},
        {"probe refused", {"probe", "--json", "--chip", "ZT32A01", "--simulate", "ZT32A01:security=cs3"}, 1,
         {"\"check\": \"Security = CS3, Unsupport  ISP Download !!\"", "\"ok\": false", "\"end\": \"refused\""}},
        {"probe, several", {"probe", "--json", "--chip", "ZT8A01", "--simulate", "ZT8A01+ZT8A01"}, 2,
         {"\"end\": \"several-devices\"", "pick one with --path"}},
        {"probe, bad simulate text", {"probe", "--json", "--chip", "ZT8A01", "--simulate", "ZT8A01:x=1"}, 2,
         {"\"exit\": 2", "bad --simulate text"}},
        {"info", {"info", "--json", "--chip", "ZT32A05", hex}, 0,
         {"\"format\": \"HEX\"", "\"loaded\": 256", "\"command\": \"info\""}},
        {"info, unknown chip", {"info", "--json", "--chip", "ZT99", hex}, 2, {"unknown chip model"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = parsed(c.args, c.exit);
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        for (const std::string& part : c.parts) EXPECT_TRUE(has(out, part)) << part << "\n" << out;
    }
}

// A file name may hold anything but '/' and NUL: it comes back escaped, with
// each byte that is not UTF-8 as U+FFFD, and the rest of the name intact.
TEST_F(CliJson, OddFileNamesAreEscaped) {
    const std::string name = std::string("q\"b\\c\x01t\tn\nz\xff") + "\xc3\xa9.hex";
    const fs::path file = dir_.path() / name;
    writeFile(file, makeHex(patternBytes(0x10, 1)).substr(0, 20));  // cut short: refused
    const std::string out = parsed({"info", "--json", "--chip", "ZT32A05", file.string()}, 1);
    EXPECT_TRUE(has(out, "q\\\"b\\\\c\\u0001t\\tn\\nz\\ufffd\\u00e9.hex")) << out;
    EXPECT_TRUE(has(out, "\"ok\": false")) << out;

    const std::string missing = parsed({"info", "--json", "--chip", "ZT32A05", file.string() + "\x80"}, 2);
    EXPECT_TRUE(has(missing, "\\u00e9.hex\\ufffd")) << missing;
}

TEST_F(CliJson, ProgramGivesOneEventPerLineEndingInTheResult) {
    const std::string hex = (dir_.path() / "fw.hex").string();
    writeFile(hex, makeHex(patternBytes(0x100, 3)));
    const std::string out = parsed({"program", "--json", "--chip", "ZT32A06", "--simulate", "ZT32A06", "--virtual-time",
                                    "--file", hex},
                                   0);
    EXPECT_TRUE(has(out, "{\"event\": \"device\", \"mode\": \"boot loader\", \"path\": \"sim:1\"")) << out;
    for (const char* stage : {"erase", "program", "verify"}) {
        EXPECT_TRUE(has(out, std::string("\"event\": \"stage\", \"stage\": \"") + stage)) << stage;
    }
    EXPECT_TRUE(has(out, "\"event\": \"progress\"")) << out;
    EXPECT_TRUE(has(out, "\"event\": \"log\", \"source\": \"engine\"")) << out;
    const std::string last = out.substr(out.rfind('\n', out.size() - 2) + 1);
    EXPECT_TRUE(has(last, "\"event\": \"result\"")) << last;
    EXPECT_TRUE(has(last, "\"ok\": true")) << last;
    EXPECT_TRUE(has(last, "\"path\": \"sim:1\"")) << last;
    EXPECT_TRUE(has(last, "\"text\": \"Program successfully\"")) << last;

    // Failures end in a result too; what went to stderr is in log events.
    const std::string zt8 = (dir_.path() / "fw.zt8").string();
    ASSERT_TRUE(writeSampleFirmware(0, zt8));
    const std::string refused = parsed({"program", "--json", "--chip", "ZT8A01", "--simulate", "ZT8A01",
                                        "--virtual-time", "--file", zt8, "--password", "11111111"},
                                       1);
    EXPECT_TRUE(has(refused, "the device refused the password")) << refused;
    EXPECT_TRUE(has(refused, "\"text\": \"Program fail\"")) << refused;
    const std::string usage = parsed({"program", "--json", "--file", hex}, 2);
    EXPECT_TRUE(has(usage, "--file needs --chip")) << usage;
    EXPECT_TRUE(has(usage, "\"event\": \"result\"")) << usage;
    const std::string none =
        parsed({"program", "--json", "--chip", "ZT32A06", "--simulate", "ZT8A01", "--virtual-time", "--file", hex}, 3);
    EXPECT_TRUE(has(none, "\"exit\": 3")) << none;
    EXPECT_TRUE(has(none, "\"path\": null")) << none;
}

// Several units: every event of a unit names it by its path (one of a
// failing unit too), a "unit" event per unit, and the result counts them.
TEST_F(CliJson, GangEventsNameTheirUnit) {
    const std::string hex = (dir_.path() / "fw.hex").string();
    writeFile(hex, makeHex(patternBytes(0x100, 3)));
    const std::string out = parsed({"program", "--json", "--all", "--chip", "ZT32A05", "--simulate",
                                    "ZT32A05+ZT32A05:fail-write=3", "--virtual-time", "--file", hex},
                                   1);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(out.substr(at, end - at));
    ASSERT_GE(lines.size(), 4u) << out;
    int unitEvents = 0;
    std::vector<std::string> seen;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        SCOPED_TRACE(line);
        EXPECT_FALSE(has(line, "\"event\": \"result\""));
        const bool one = has(line, "\"path\": \"sim:1\""), two = has(line, "\"path\": \"sim:2\"");
        EXPECT_TRUE(one != two) << "each event names one unit";
        if (one || two) seen.push_back(one ? "sim:1" : "sim:2");
        if (has(line, "\"event\": \"unit\"")) ++unitEvents;
    }
    EXPECT_EQ(unitEvents, 2);
    for (const char* path : {"sim:1", "sim:2"})
        EXPECT_GE(std::count(seen.begin(), seen.end(), path), 3) << path << ": device, stage, unit at least";
    EXPECT_TRUE(has(out, "\"event\": \"unit\", \"ok\": false, \"path\": \"sim:2\", \"port\": \"1-2\"")) << out;
    EXPECT_TRUE(has(out, "\"ok\": true, \"path\": \"sim:1\", \"port\": \"1-1\"")) << out;
    const std::string& last = lines.back();
    EXPECT_TRUE(has(last, "\"event\": \"result\"")) << last;
    EXPECT_TRUE(has(last, "\"exit\": 1")) << last;
    EXPECT_TRUE(has(last, "\"programmed\": 1")) << last;
    EXPECT_TRUE(has(last, "\"units\": 2")) << last;
}

}  // namespace
}  // namespace isp::test
