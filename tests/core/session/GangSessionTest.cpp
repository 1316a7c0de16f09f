// Several units at once against simulated devices in virtual time: two
// variants of one chip side by side, one unit failing while the others
// succeed, two units restarting at once and trading node names, and rolling
// values unique within a gang and between two gangs sharing the file.
#include "core/session/GangSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "core/base/Clock.h"
#include "core/base/MessageSink.h"
#include "core/chips/ChipTable.h"
#include "core/files/IniFile.h"
#include "core/files/TextEncoding.h"
#include "core/product/EmbeddedItems.h"
#include "core/link/HidTransport.h"
#include "sim/SimBackend.h"
#include "sim/SimDescription.h"
#include "tests/support/EngineHarness.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipMakers.h"

namespace isp::session {
namespace {

using isp::test::makeHex;
using isp::test::makeZT8;
using isp::test::pattern;
using isp::test::readText;
using isp::test::TempDir;
using isp::test::writeFile;

// A simulated bench: its backend, one transport for the search, and a
// recording sink and listener per unit.
struct Bench {
    explicit Bench(const std::string& description) {
        backend = std::move(*sim::createFromDescription(description, clock));
        transport = std::make_unique<HidTransport>(*backend, clock);
    }

    GangOutcome run(const GangRequest& request) {
        return runGang(request, messages, [this]() -> Result<HidTransport*> { return transport.get(); },
                       [this](const GangUnit& unit) {
                           sinks.push_back(std::make_unique<RecordingMessageSink>(true));
                           listeners.push_back(std::make_unique<isp::test::RecordingListener>());
                           units.push_back(unit);
                           return GangUnitIo{sinks.back().get(), listeners.back().get(), {}};
                       });
    }

    VirtualClock clock;
    std::unique_ptr<sim::SimBackend> backend;
    std::unique_ptr<HidTransport> transport;
    RecordingMessageSink messages{true};
    std::vector<std::unique_ptr<RecordingMessageSink>> sinks;
    std::vector<std::unique_ptr<isp::test::RecordingListener>> listeners;
    std::vector<GangUnit> units;
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') out.push_back(line);
    return out;
}

std::string failures(const GangOutcome& gang) {
    std::string text = gang.stopped ? "stopped: " + gang.stopped->error.message : std::string();
    for (const GangUnitOutcome& u : gang.units) {
        if (u.succeeded()) continue;
        text += " " + u.unit.path + ":";
        if (u.outcome.stopped) text += " " + u.outcome.stopped->error.message;
        if (u.outcome.transferFailure) text += " " + u.outcome.transferFailure->message;
    }
    return text;
}

// A ZT32A05 firmware of `data` written to dir/fw.hex, and a request to
// program it; with `rolling`, a companion file beside it whose rolling code
// starts at 0x0A, and the request uses it.
GangRequest hexRequest(const TempDir& dir, const isp::test::Bytes& data, bool rolling = false) {
    writeFile(dir / "fw.hex", makeHex(data));
    GangRequest request;
    request.unit.chipName = "ZT32A05";
    request.unit.firmwareFile = dir / "fw.hex";
    if (rolling) {
        writeFile(dir / "fw.INI",
                  "[Rolling Code]\r\nAddress=0x1000\r\nWord_Length=1\r\nCount=0000000A\r\nStep=00000001\r\n");
        request.unit.rollingCode = true;
    }
    return request;
}

// Two units of one chip whose devices choose different parameter blocks:
// each run updates its own copy of the chip row, so both are programmed.
TEST(GangSession, TwoVariantsOfOneChipSideBySide) {
    TempDir dir;
    // Row 8 compares two stamp bytes with the device's version, so one file
    // fits both variants; the variant then picks the block and the body.
    const ISP_ChipInfo& row = initialChipRow(*findChipByName("ZT8A26"));
    const std::size_t stamp = row.param->stampOffset();
    // A whole ZT8 file: its data part is the image size less the 256-byte header.
    isp::test::Bytes data = pattern(static_cast<std::size_t>(row.param->image_size_bytes) - 256, 3);
    data[stamp] = row.version0;
    data[stamp + 1] = row.version1;
    // Bytes the updater never sends stay erased in the device.
    std::fill(data.begin(), data.begin() + 16, 0xFF);
    writeFile(dir / "fw.zt8", makeZT8("ZT8A26", data));
    Bench bench("ZT8A26+ZT8A26:variant=1");
    GangRequest request;
    request.unit.chipName = "ZT8A26";
    request.unit.firmwareFile = dir / "fw.zt8";

    const GangOutcome gang = bench.run(request);
    ASSERT_TRUE(gang.allSucceeded()) << failures(gang);
    ASSERT_EQ(gang.units.size(), 2u);
    EXPECT_EQ(gang.units[0].unit.path, "sim:1");
    EXPECT_EQ(gang.units[1].unit.path, "sim:2");
    EXPECT_NE(bench.backend->device(0).paramBlock(), bench.backend->device(1).paramBlock());
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        sim::SimDevice& device = bench.backend->device(i);
        // Programmed, and the engine's own verify against the device passed.
        EXPECT_FALSE(device.blank());
        EXPECT_GT(device.counters().data_frames, 0);
        EXPECT_EQ(bench.listeners[i]->values(WM_ISP_DONE), std::vector<int>{1});
        // And the flash holds the file's bytes over the range the variant's
        // block programs and sums (the stamp lies past it and is not sent).
        ASSERT_NE(device.paramBlock(), nullptr);
        const auto programmed = static_cast<std::size_t>(device.paramBlock()->checksum_length_bytes);
        ASSERT_LE(programmed, data.size());
        EXPECT_EQ(device.flash(0, programmed), isp::test::Bytes(data.begin(), data.begin() + programmed));
    }
}

// One unit's transfer fails part-way: it alone fails, the others are
// programmed, and each unit's record line names its device and port.
TEST(GangSession, OneUnitFailingDoesNotStopTheOthers) {
    TempDir dir;
    Bench bench("ZT32A05+ZT32A05:fail-write=40,port=3-4+ZT32A05");
    GangRequest request = hexRequest(dir, pattern(0x400, 1));
    request.unit.recordFile = dir / "record.txt";

    const GangOutcome gang = bench.run(request);
    ASSERT_FALSE(gang.stopped) << failures(gang);
    ASSERT_EQ(gang.units.size(), 3u);
    EXPECT_FALSE(gang.allSucceeded());
    EXPECT_TRUE(gang.units[0].succeeded());
    EXPECT_FALSE(gang.units[1].succeeded());
    EXPECT_TRUE(gang.units[1].outcome.failedRun());
    EXPECT_TRUE(gang.units[2].succeeded());
    EXPECT_EQ(bench.backend->device(0).flash(0, 0x400), pattern(0x400, 1));
    EXPECT_EQ(bench.backend->device(2).flash(0, 0x400), pattern(0x400, 1));

    std::vector<std::string> record = lines(readText(dir / "record.txt"));
    ASSERT_EQ(record.size(), 3u);
    std::sort(record.begin(), record.end(), [](const std::string& a, const std::string& b) {
        return a.substr(a.find('\t')) < b.substr(b.find('\t'));
    });
    EXPECT_NE(record[0].find("\tsim:1\t5EA1:7040\tZT32A05\t"), std::string::npos) << record[0];
    EXPECT_TRUE(record[0].ends_with("\tsuccess\t1-1")) << record[0];
    EXPECT_TRUE(record[1].ends_with("\tfail\t3-4")) << record[1];
    EXPECT_TRUE(record[2].ends_with("\tsuccess\t1-3")) << record[2];
}

// No device at all: the gang stops at the search, saying what it looked for.
TEST(GangSession, NoDeviceStopsTheGang) {
    TempDir dir;
    Bench bench("ZT8A01");
    const GangRequest request = hexRequest(dir, pattern(0x40, 1));
    const GangOutcome gang = bench.run(request);
    ASSERT_TRUE(gang.stopped);
    EXPECT_EQ(gang.stopped->step, Step::Search);
    EXPECT_EQ(gang.stopped->error.code, ErrorCode::NoDevice);
    EXPECT_FALSE(gang.searched.empty());
    EXPECT_TRUE(bench.units.empty());
}

// Two units in user mode restart into their boot loaders, and each comes
// back on the other's node when that is free by then (whichever restarts
// second finds the first one's node free), so at least one run finds its
// node taken by the other unit. Each run follows its unit by its USB port:
// the rolling value a run reserved (and writes in its record line with the
// unit's port) is the one in the device at that port, and each device is
// programmed once. How the runs' threads interleave in virtual time is not
// fixed here; HidTransportPorts.UnitsTradingNodeNamesAreEachFollowedByPort
// holds the swap at one moment deterministically.
TEST(GangSession, UnitsTradingNodeNamesAreFollowedByPort) {
    TempDir dir;
    // The second unit is back first, on the first unit's node.
    Bench bench("ZT32A05:mode=user,gone-ms=3000,return-path=sim:2+ZT32A05:mode=user,gone-ms=1000,return-path=sim:1");
    GangRequest request = hexRequest(dir, pattern(0x400, 5), true);
    request.unit.recordFile = dir / "record.txt";
    request.unit.vidText = "5EA1";
    // The user-mode identity of the row.
    request.unit.pidText = [] {
        char text[8];
        std::snprintf(text, sizeof text, "%04X", sim::SimDeviceConfig::forModel("ZT32A05")->user_pid);
        return std::string(text);
    }();

    const GangOutcome gang = bench.run(request);
    ASSERT_TRUE(gang.allSucceeded()) << failures(gang);
    ASSERT_EQ(gang.units.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        sim::SimDevice& device = bench.backend->device(i);
        EXPECT_EQ(device.flash(0, 0x400), pattern(0x400, 5));
        EXPECT_EQ(device.counters().restarts, 2);  // into the boot loader, and back to the firmware
        // The unit of run i sits at port "1-<i+1>", i.e. it is device i.
        const GangUnitOutcome& unit = gang.units[i];
        EXPECT_EQ(unit.unit.port, "1-" + std::to_string(i + 1));
        const unsigned long value = std::stoul(unit.outcome.rollingValue, nullptr, 16);
        EXPECT_EQ(device.flash(0x1000, 4), (std::vector<std::uint8_t>{static_cast<std::uint8_t>(value), 0, 0, 0}))
            << "run of " << unit.unit.port << " stamped " << unit.outcome.rollingValue;
    }
    std::vector<std::string> record = lines(readText(dir / "record.txt"));
    std::erase_if(record, [](const std::string& line) { return line.find("\tsuccess\t") == std::string::npos; });
    ASSERT_EQ(record.size(), 2u);
    for (const GangUnitOutcome& unit : gang.units) {
        const bool named = std::any_of(record.begin(), record.end(), [&](const std::string& line) {
            return line.find("\t" + unit.outcome.rollingValue + "\tsuccess\t" + unit.unit.port) != std::string::npos;
        });
        EXPECT_TRUE(named) << unit.unit.port;
    }
}

// Rolling values: each unit of a gang gets its own, and two gangs sharing
// the companion file at the same time never hand out the same one.
TEST(GangSession, RollingValuesAreUniqueAcrossUnitsAndGangs) {
    TempDir dir;
    GangRequest request = hexRequest(dir, pattern(0x400, 1), true);
    request.unit.recordFile = dir / "record.txt";

    Bench first("ZT32A05+ZT32A05+ZT32A05");
    Bench second("ZT32A05+ZT32A05");
    GangOutcome a, b;
    std::thread other([&] { b = second.run(request); });
    a = first.run(request);
    other.join();
    ASSERT_TRUE(a.allSucceeded()) << failures(a);
    ASSERT_TRUE(b.allSucceeded()) << failures(b);

    std::set<std::string> values;
    std::set<std::vector<std::uint8_t>> stamped;
    for (auto* bench : {&first, &second}) {
        const GangOutcome& gang = bench == &first ? a : b;
        for (std::size_t i = 0; i < gang.units.size(); ++i) {
            values.insert(gang.units[i].outcome.rollingValue);
            stamped.insert(bench->backend->device(i).flash(0x1000, 4));
        }
    }
    EXPECT_EQ(values.size(), 5u);
    EXPECT_EQ(stamped.size(), 5u);
    EXPECT_EQ(values, (std::set<std::string>{"0000000A", "0000000b", "0000000c", "0000000d", "0000000e"}));
    EXPECT_EQ(config::IniFile::load(dir / "fw.INI").value().getString("Rolling Code", "Count"), "0000000f");
    // A "started" and a result line per unit.
    EXPECT_EQ(lines(readText(dir / "record.txt")).size(), 10u);
}

// A record file that cannot be written stops every unit the same way: the
// gang stops there, before any device is touched.
TEST(GangSession, TheSameStopOfEveryUnitIsTheGangs) {
    TempDir dir;
    Bench bench("ZT32A05+ZT32A05");
    GangRequest request = hexRequest(dir, pattern(0x40, 1));
    request.unit.recordFile = dir / "no-such-folder" / "record.txt";
    const GangOutcome gang = bench.run(request);
    ASSERT_TRUE(gang.stopped);
    EXPECT_EQ(gang.stopped->step, Step::Record);
    EXPECT_EQ(bench.backend->device(0).counters().transfers(), 0);
    EXPECT_EQ(bench.backend->device(1).counters().transfers(), 0);
}

// A product's units: its settings package is unpacked once for the gang, and
// each unit chooses its firmware from that one folder (by its device version
// here); the folder is gone when the gang is.
TEST(GangSession, AProductIsUnpackedOnceForTheWholeGang) {
    TempDir dir;
    const std::string ini =
        "[UISettings]\r\nCheckBootLoaderID=1\r\n[ProgramByDeviceVersionInfo]\r\nCount=1\r\n"
        "[DeviceVersion0]\r\nVersion=1\r\nFWName=v1.hex\r\nFWType=HEX\r\n";
    const isp::test::ZipEntries entries{
        {"Settings/UISettings.ini", config::encodeText(ini, config::TextEncoding::Utf16Le, true)},
        {"Settings/FWFiles/v1.hex", makeHex(pattern(0x400, 9))}};
    const config::EmbeddedItems items(
        {{config::kItemFirmware, pattern(0x400, 1)},
         {config::kItemChipName, config::EmbeddedItems::textItem("ZT32A05")},
         {config::kItemSettingsPackage, isp::test::zipBytesWithMinizip(dir / "p.zip", entries)}});
    const std::filesystem::path temp = dir / "temp";
    std::filesystem::create_directories(temp);
    Bench bench("ZT32A05:mode=user,user-pid=0x9413,user-release=0x0100+"
                "ZT32A05:mode=user,user-pid=0x9413,user-release=0x0100");
    GangRequest request;
    request.productItems = &items;
    request.productTempRoot = temp;
    request.deviceVersionFile = dir / "DeviceVersion.ini";

    std::vector<std::size_t> unpacked;  // private folders in `temp` as each unit's device is chosen
    const GangOutcome gang = runGang(
        request, bench.messages, [&bench]() -> Result<HidTransport*> { return bench.transport.get(); },
        [&](const GangUnit&) {
            bench.sinks.push_back(std::make_unique<RecordingMessageSink>(true));
            bench.listeners.push_back(std::make_unique<isp::test::RecordingListener>());
            return GangUnitIo{bench.sinks.back().get(), bench.listeners.back().get(),
                              [&](const TargetDevice&, const std::string&) {
                                  const auto folders = std::distance(std::filesystem::directory_iterator(temp),
                                                                     std::filesystem::directory_iterator());
                                  unpacked.push_back(static_cast<std::size_t>(folders));
                              }};
        });
    ASSERT_TRUE(gang.allSucceeded()) << failures(gang);
    ASSERT_EQ(gang.units.size(), 2u);
    EXPECT_EQ(unpacked, (std::vector<std::size_t>{1, 1}));
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(bench.backend->device(i).flash(0, 0x400), pattern(0x400, 9)) << "the version list's firmware";
    EXPECT_TRUE(std::filesystem::is_empty(temp));
}

}  // namespace
}  // namespace isp::session
