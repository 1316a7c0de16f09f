// `isptool-cli program` with a product: an updater built by isptool-pack run
// with no firmware file, the firmware lists of its settings package, the
// rolling code of a firmware file and the production record. Runs the built
// programs against the simulated device.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "core/files/IniFile.h"
#include "core/files/TextEncoding.h"
#include "core/product/EmbeddedItems.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace isp::config {
namespace {

namespace fs = std::filesystem;
using test::makeHex;
using test::pattern;
using test::ProgramRun;
using test::readText;
using test::writeFile;

// The fields of a production record line.
std::vector<std::string> tabFields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream f(line);
    for (std::string field; std::getline(f, field, '\t');) fields.push_back(field);
    return fields;
}

class CliProduct : public ::testing::Test {
protected:
    ProgramRun run(const fs::path& program, const std::vector<std::string>& args) {
        return test::RunProgram(program, args);
    }

    // Builds an updater from isptool-cli with the product folder `product`.
    fs::path build(const fs::path& product) {
        const fs::path updater = dir / "updaters" / product.filename() / "updater";
        fs::create_directories(updater.parent_path());
        const ProgramRun r =
            run(pack, {"build", "--program", cli.string(), "--product", product.string(), "-o", updater.string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return updater;
    }

    fs::path product(const std::string& name, const std::string& settingsIni,
                     const std::vector<std::pair<std::string, std::string>>& fwFiles) {
        const fs::path folder = dir / name;
        writeFile(folder / "product.ini", "[Product]\nFirmware=fw.hex\nChip=ZT32A05\nSettings=Settings\n");
        writeFile(folder / "fw.hex", makeHex(pattern(0x400, 1)));
        writeFile(folder / "Settings" / "UISettings.ini", encodeText(settingsIni, TextEncoding::Utf16Le, true));
        for (const auto& [file, content] : fwFiles) writeFile(folder / "Settings" / "FWFiles" / file, content);
        return folder;
    }

    test::TempDir dir;
    const fs::path cli = test::builtProgram("isptool-cli");
    const fs::path pack = test::builtProgram("isptool-pack");
};

TEST_F(CliProduct, ThePlainProgramNeedsAFile) {
    const ProgramRun r = run(cli, {"program", "--simulate", "ZT32A05", "--virtual-time"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("carries no product"), std::string::npos) << r.err;
    EXPECT_EQ(run(cli, {"program", "--file", "x.hex", "--simulate", "ZT32A05"}).exitCode, 2) << "--file needs --chip";
}

TEST_F(CliProduct, AnUpdaterRunsItsEmbeddedProduct) {
    const fs::path updater = build(product("plain", "[UISettings]\r\nISPTitle=T\r\nCheckBootLoaderID=1\r\n", {}));
    ProgramRun r = run(updater, {"program", "--simulate", "ZT32A05", "--virtual-time", "--verbose"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Program successfully"), std::string::npos);
    // Without the boot-loader search a device waiting in its boot loader is not found.
    const fs::path noBoot = build(product("noboot", "[UISettings]\r\nCheckBootLoaderID=0\r\n", {}));
    r = run(noBoot, {"program", "--simulate", "ZT32A05", "--virtual-time"});
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    // The product's own VID/PID find a device running its firmware.
    r = run(updater, {"program", "--simulate", "ZT32A05:mode=user,user-pid=0x9413", "--virtual-time", "--verbose"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("VID: 5EA1  PID: 9413"), std::string::npos) << r.err;
}

TEST_F(CliProduct, AFirmwareTooLargeForItsChipIsNeverProgrammedAndTheProgramWorksAsThePlainOne) {
    // Made by hand past the builder: 0x8401 bytes for a chip of image kind 0,
    // which takes at most 0x8400.
    test::Bytes program = test::readFile(cli);
    const test::Bytes container = EmbeddedItems::serialize(
        {{kItemFirmware, test::Bytes(0x8401, 0x11)}, {kItemChipName, EmbeddedItems::textItem("ZT8A01")}});
    program.insert(program.end(), container.begin(), container.end());
    const fs::path updater = dir / "too-large";
    writeFile(updater, program);
    fs::permissions(updater, fs::perms::owner_all);

    const std::string why =
        "isptool-cli: no --file given, and the product embedded in this program is not used (the embedded "
        "firmware has 33793 bytes; chip ZT8A01 takes at most 33792): give --chip and --file, or build an updater "
        "with isptool-pack\n";
    // Its one-button run and `program` without a file, for one unit or all:
    // refused before any device is looked for.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--simulate", "ZT8A01", "--virtual-time"},
          std::vector<std::string>{"program", "--simulate", "ZT8A01", "--virtual-time"},
          std::vector<std::string>{"program", "--all", "--simulate", "ZT8A01+ZT8A01", "--virtual-time"}}) {
        SCOPED_TRACE(args.front());
        const ProgramRun r = run(updater, args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, why);
        EXPECT_EQ(r.out, "") << "no device, no progress, no result";
    }
    // With a file it is the plain isptool-cli.
    writeFile(dir / "fw.hex", makeHex(pattern(0x400, 2)));
    const ProgramRun r = run(updater, {"program", "--file", (dir / "fw.hex").string(), "--chip", "ZT32A05",
                                       "--simulate", "ZT32A05", "--virtual-time"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Program successfully"), std::string::npos) << r.out;
}

TEST_F(CliProduct, SpecialPidAndDeviceVersionListsChooseTheFirmware) {
    const std::string settings =
        "[UISettings]\r\nCheckBootLoaderID=1\r\n"
        "[SpecialPID]\r\nCount=1\r\n"
        "[SpecialPID0]\r\nVID=0x5EA1\r\nPID=0x2222\r\nChipName=ZT32A04\r\nFWName=a04.hex\r\nFWType=HEX\r\n"
        "[ProgramByDeviceVersionInfo]\r\nCount=2\r\n"
        "[DeviceVersion0]\r\nVersion=3\r\nFWName=v3.hex\r\nFWType=HEX\r\n"
        "[DeviceVersion1]\r\nVersion=1\r\nFWName=v1.hex\r\nFWType=HEX\r\n";
    const fs::path updater = build(product("lists", settings,
                                           {{"a04.hex", makeHex(pattern(0x200, 4))},
                                            {"v1.hex", makeHex(pattern(0x200, 5))},
                                            {"v3.hex", makeHex(pattern(0x200, 6))}}));
    const fs::path stored = updater.parent_path() / "DeviceVersion.ini";

    // Running its firmware (version 0x0100 -> 1) under the special PID: ZT32A04, version 1 remembered.
    ProgramRun r = run(updater, {"program", "--simulate", "ZT32A04:mode=user,user-pid=0x2222,user-release=0x0100",
                                 "--virtual-time", "--verbose", "--record", (dir / "rec.txt").string()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("VID: 5EA1  PID: 2222"), std::string::npos) << r.err;
    EXPECT_EQ(IniFile::load(stored).value().getInt("DeviceVersion", "Version"), 1);
    EXPECT_NE(readText(dir / "rec.txt").find("\tZT32A04\t"), std::string::npos);

    // Later the device waits in its boot loader: the remembered version chooses.
    r = run(updater, {"program", "--simulate", "ZT32A04", "--virtual-time"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;

    // A device version no entry has: the run ends as failed before any update.
    r = run(updater,
            {"program", "--simulate", "ZT32A04:mode=user,user-pid=0x2222,user-release=0x0700", "--virtual-time"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("no firmware of the product loads for device version 7"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "device: sim:1 (5EA1:2222, user mode)\nProgram fail\n") << "the device, no stage, no progress";

    // No device of the list.
    r = run(updater, {"program", "--simulate", "ZT8A01:mode=user", "--virtual-time"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
}

TEST_F(CliProduct, RollingCodeStampsAdvancesAndIsRecorded) {
    const fs::path fw = dir / "fw.hex";
    writeFile(fw, makeHex(pattern(0x100, 1)));  // the rest of 64 KiB stays blank (0x00 for ZT32A05)
    const fs::path ini = dir / "fw.INI";
    writeFile(ini, "[Rolling Code]\r\nAddress=0x1000\r\nWord_Length=1\r\nCount=0000000A\r\nStep=00000001\r\n");
    const fs::path rec = dir / "record.txt";
    const auto program = [&](const std::string& simulate) {
        return run(cli, {"program", "--chip", "ZT32A05", "--file", fw.string(), "--rolling-code", "--record",
                         rec.string(), "--virtual-time", "--simulate", simulate});
    };

    ProgramRun r = program("ZT32A05");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Rolling value 0000000A\nProgram successfully\n"), std::string::npos) << r.out;
    r = program("ZT32A05");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(IniFile::load(ini).value().getString("Rolling Code", "Count"), "0000000c");

    // A failed run neither advances nor hides: its line says fail.
    r = program("ZT32A05:deny-open");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(IniFile::load(ini).value().getString("Rolling Code", "Count"), "0000000c");

    std::istringstream lines(readText(rec));
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(lines, line);) rows.push_back(tabFields(line));
    // Each run names its value before the device is programmed, then its result.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0][0], "# time");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"0000000A", "started"}, {"0000000A", "success"}, {"0000000b", "started"},
        {"0000000b", "success"}, {"0000000c", "started"}, {"0000000c", "fail"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(rows[i + 1].size(), 7u);
        EXPECT_EQ(rows[i + 1][3], "ZT32A05");
        EXPECT_EQ(std::make_pair(rows[i + 1][5], rows[i + 1][6]), expected[i]) << "line " << i + 1;
    }
    EXPECT_EQ(rows[1][4], rows[3][4]) << "the firmware checksum is taken before the stamp";

    // Count set back to a value already in a device: refused before any update.
    writeFile(ini, "[Rolling Code]\r\nAddress=0x1000\r\nWord_Length=1\r\nCount=0000000b\r\nStep=00000001\r\n");
    r = program("ZT32A05");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("already in a device"), std::string::npos) << r.err;

    // Settings that do not fit the firmware are refused with the format message.
    writeFile(ini, "[Rolling Code]\r\nAddress=0x10\r\nWord_Length=1\r\nCount=0000000F\r\nStep=1\r\n");
    r = program("ZT32A05");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("The format of Rolling Code (.INI) has some question !!!"), std::string::npos) << r.err;
}

// Two stations updating at the same moment from one firmware file: each holds
// the rolling-code file from its stamp to its advance, so no value goes out
// twice. Real waits (about a second each), so the two runs overlap.
TEST_F(CliProduct, TwoStationsSharingARollingCodeFileNeverStampTheSameValue) {
    const fs::path fw = dir / "fw.hex";
    writeFile(fw, makeHex(pattern(0x100, 1)));
    const fs::path ini = dir / "fw.INI";
    writeFile(ini, "[Rolling Code]\r\nAddress=0x1000\r\nWord_Length=1\r\nCount=0000000A\r\nStep=00000001\r\n");
    const fs::path rec = dir / "record.txt";
    const std::vector<std::string> station = {"program",        "--chip",  "ZT32A09",    "--file",   fw.string(),
                                              "--rolling-code", "--quiet", "--record",   rec.string(), "--simulate",
                                              "ZT32A09"};
    ProgramRun a, b;
    std::thread first([&] { a = run(cli, station); });
    b = run(cli, station);
    first.join();
    EXPECT_EQ(std::vector({a.exitCode, b.exitCode}), std::vector({0, 0})) << a.out << a.err << b.out << b.err;
    EXPECT_EQ(IniFile::load(ini).value().getString("Rolling Code", "Count"), "0000000c");

    std::istringstream lines(readText(rec));
    std::vector<std::string> stamped;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("#", 0) == 0) continue;
        const std::vector<std::string> fields = tabFields(line);
        ASSERT_GE(fields.size(), 7u) << line;
        if (fields[6] == "success") stamped.push_back(fields[5]);
    }
    ASSERT_EQ(stamped.size(), 2u);
    EXPECT_NE(stamped[0], stamped[1]);
}

}  // namespace
}  // namespace isp::config
