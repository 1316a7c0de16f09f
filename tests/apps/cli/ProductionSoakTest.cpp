// The production soak: a thousand units programmed back to back through the
// packed sample updater with --rolling-code and --record, each a process of
// its own against a simulated device in virtual time, about fifty of them
// killed with SIGKILL at chosen moments (KillAt.c): before the record names
// the value, after it does but before the device is touched, mid-frame,
// between the verify and the Count advance, after the advance, and around
// the result line.
//
// Afterwards, from the record, the rolling-code file, and each run's trace
// (what really went to the device): no serial went into two units; every
// unit that verified has its serial in the record; Count never went
// backwards; neither file was ever torn.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/production/RollingCode.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace isp::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kAddress = 0x1000;  // the rolling code's byte address in the image
constexpr std::uint64_t kFirstCount = 0x100;
const std::string kCompanionHead = "[Rolling Code]\r\nAddress=0x1000\r\nWord_Length=1\r\nCount=";
const std::string kCompanionTail = "\r\nStep=00000001\r\n";

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

struct RecordLine {
    std::uint64_t value = 0;
    std::string result;
};

// The record's run lines; a line that is not whole fails the test.
std::vector<RecordLine> readRecord(const fs::path& file) {
    std::vector<RecordLine> out;
    if (!fs::exists(file)) return out;
    const std::string text = readText(file);
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "the record ends inside a line";
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind('#', 0) == 0) continue;
        const std::vector<std::string> f = split(line, '\t');
        EXPECT_EQ(f.size(), 7u) << "torn record line: " << line;
        if (f.size() != 7) continue;
        const auto value = config::RollingCode::parseHex(f[5]);
        EXPECT_TRUE(value) << line;
        EXPECT_TRUE(f[6] == "started" || f[6] == "success") << line;
        out.push_back({value.value_or(0), f[6]});
    }
    return out;
}

// Count, from a companion file that must be whole: the file as written with
// one Count of 8 hexadecimal digits.
std::optional<std::uint64_t> readCount(const fs::path& file) {
    const std::string text = readText(file);
    const std::size_t digits = text.size() - kCompanionHead.size() - kCompanionTail.size();
    if (text.size() < kCompanionHead.size() + kCompanionTail.size() || text.rfind(kCompanionHead, 0) != 0 ||
        text.compare(text.size() - kCompanionTail.size(), kCompanionTail.size(), kCompanionTail) != 0 || digits != 8) {
        ADD_FAILURE() << "torn rolling-code file: " << text;
        return std::nullopt;
    }
    return config::RollingCode::parseHex(text.substr(kCompanionHead.size(), digits));
}

// The value a run's trace shows going to the device: the four bytes at
// kAddress in the data frames that follow the enable-program command (64-byte
// frames from image offset 0); nullopt when the run never got that far.
std::optional<std::uint64_t> stampInTrace(const fs::path& trace) {
    if (!fs::exists(trace)) return std::nullopt;
    std::istringstream lines(readText(trace));
    bool programming = false;
    std::uint32_t frame = 0;
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> f = split(line, ' ');
        if (f.size() < 3 || f[1] != "W") continue;
        if (!programming) {
            programming = f.size() >= 5 && f[2] == "05" && f[3] == "AA" && f[4] == "55";
            continue;
        }
        if (frame++ != kAddress / 64) continue;
        if (f.size() < 2 + kAddress % 64 + 4) return std::nullopt;  // a frame cut by the kill
        std::uint64_t value = 0;
        for (int i = 3; i >= 0; --i) value = value << 8 | std::stoul(f[2 + kAddress % 64 + i], nullptr, 16);
        return value;
    }
    return std::nullopt;
}

struct KillPoint {
    const char* moment;
    const char* killSetting;  // ISPTOOL_KILL_AT without the count for renames and trace flushes
    bool afterVerify;
};

const KillPoint kKillPoints[] = {
    {"before the record names the value", "write:record.txt:1:before", false},
    {"after the record names it, before the device is touched", "fsync:record.txt:1:after", false},
    {"mid-frame", "fflush:trace.txt:%d:before", false},
    {"between the verify and the Count advance", "rename:fw.INI:%d:before", true},
    {"after the advance, before the result line", "rename:fw.INI:%d:after", true},
    {"as the result line is written", "write:record.txt:2:before", true},
    {"after the result line", "write:record.txt:2:after", true},
};

TEST(ProductionSoak, NoSerialGoesIntoTwoUnitsWhateverMomentARunIsKilledAt) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the kill library is preloaded into plain builds only";
#endif
    const char* unitsText = std::getenv("ISPTOOL_SOAK_UNITS");
    const int units = unitsText ? std::atoi(unitsText) : 1000;
    const int kills = std::max(1, units / 20);
    TempDir dir;
    const fs::path fw = dir / "fw.hex", ini = dir / "fw.INI", record = dir / "record.txt", trace = dir / "trace.txt";
    writeFile(fw, makeHex(pattern(0x200, 3)));
    char text[16];
    std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(kFirstCount));
    writeFile(ini, kCompanionHead + text + kCompanionTail);
    const fs::path updater = builtProgram("isptool-sample-cli");

    // Which runs die, and where.
    std::mt19937 random(20240501);
    std::map<int, std::size_t> killAt;
    while (static_cast<int>(killAt.size()) < kills) {
        killAt.emplace(static_cast<int>(random() % static_cast<unsigned>(units)), killAt.size() % std::size(kKillPoints));
    }

    std::uint64_t lastCount = kFirstCount;
    std::map<std::uint64_t, int> unitsOfSerial;  // serial -> units whose device got it (traces)
    std::set<std::uint64_t> verifiedSerials;     // of units that verified
    int killed = 0, verified = 0, verifiedThenKilled = 0;
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < units; ++i) {
        RunOptions options;
        const auto kill = killAt.find(i);
        if (kill != killAt.end()) {
            const KillPoint& point = kKillPoints[kill->second];
            // The renames onto the companion count the moves past values of
            // killed runs that this run makes first.
            int moves = 0;
            const std::vector<RecordLine> lines = readRecord(record);
            for (std::uint64_t v = *readCount(ini);; ++v, ++moves) {
                bool unfinished = false;
                for (const RecordLine& l : lines) {
                    if (l.value == v) unfinished = l.result == "started";
                }
                if (!unfinished) break;
            }
            char killSetting[64];
            const int n = std::string(point.killSetting).find("fflush") == 0 ? 2 + static_cast<int>(random() % 1030) : moves + 1;
            std::snprintf(killSetting, sizeof killSetting, point.killSetting, n);
            options.environment = {{"LD_PRELOAD", ISPTOOL_KILL_AT_LIBRARY}, {"ISPTOOL_KILL_AT", killSetting}};
        }
        std::error_code ec;
        fs::remove(trace, ec);
        const ProgramRun run = RunProgram(updater, {"program", "--chip", "ZT32A05", "--file", fw.string(),
                                                    "--rolling-code", "--record", record.string(), "--virtual-time",
                                                    "--simulate", "ZT32A05", "--trace", trace.string(), "--quiet"},
                                          options);
        const std::optional<std::uint64_t> stamped = stampInTrace(trace);
        if (run.signal == SIGKILL) {
            ++killed;
            ASSERT_NE(kill, killAt.end()) << "unit " << i << " died unasked";
            if (kKillPoints[kill->second].afterVerify && stamped) {
                ++verifiedThenKilled;
                verifiedSerials.insert(*stamped);
            }
        } else {
            ASSERT_EQ(run.exitCode, 0) << "unit " << i << ": " << run.out << run.err;
            ASSERT_TRUE(stamped) << "unit " << i << " verified without its serial in the trace";
            ++verified;
            verifiedSerials.insert(*stamped);
        }
        if (stamped) ++unitsOfSerial[*stamped];

        const std::optional<std::uint64_t> count = readCount(ini);
        ASSERT_TRUE(count);
        ASSERT_GE(*count, lastCount) << "Count went backwards after unit " << i;
        lastCount = *count;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    // No serial went into two units.
    int duplicates = 0;
    for (const auto& [serial, n] : unitsOfSerial) duplicates += n > 1 ? n - 1 : 0;
    EXPECT_EQ(duplicates, 0);
    // Every unit that verified has its serial in the record; every unit whose
    // device got a serial was named there before it was programmed.
    const std::vector<RecordLine> lines = readRecord(record);
    std::set<std::uint64_t> recorded, succeeded;
    for (const RecordLine& l : lines) {
        recorded.insert(l.value);
        if (l.result == "success") succeeded.insert(l.value);
    }
    for (const auto& [serial, n] : unitsOfSerial) EXPECT_TRUE(recorded.count(serial)) << std::hex << serial;
    for (const std::uint64_t serial : verifiedSerials) EXPECT_TRUE(recorded.count(serial)) << std::hex << serial;
    EXPECT_EQ(killed, kills);
    // Values passed over: named in the record but in no verified unit.
    const std::uint64_t issued = verifiedSerials.size();
    const std::uint64_t gaps = lastCount - kFirstCount - issued;
    std::printf("soak: %d units, %d killed (%d after their verify), %d verified by exit code, "
                "%llu serials issued, %llu values passed over, %d duplicates, %.1f s\n",
                units, killed, verifiedThenKilled, verified, static_cast<unsigned long long>(issued),
                static_cast<unsigned long long>(gaps), duplicates, seconds);
    RecordProperty("units", units);
    RecordProperty("kills", killed);
    RecordProperty("serials", static_cast<int>(issued));
    RecordProperty("gaps", static_cast<int>(gaps));
    RecordProperty("duplicates", duplicates);
}

}  // namespace
}  // namespace isp::test
