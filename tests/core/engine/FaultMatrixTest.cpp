// Every fault the simulated device can inject (the keys of its description
// text), on one row of every procedure kind: the run either fails, reporting
// once and ending with one failed done, or, where the fault cannot touch that
// kind, succeeds with the device holding exactly what a faultless run leaves.
// No run reports a success the device does not hold, and every run ends
// within a bound of virtual time.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sim/SimDescription.h"
#include "tests/support/EngineHarness.h"

namespace isp::test {
namespace {

// Every run, good or failed, ends within this much virtual time. The
// slowest good run takes a few seconds; a retry loop without end would not.
constexpr std::int64_t kVirtualBoundMicros = 120 * 1000 * 1000;

// One row of each procedure kind.
const std::vector<int> kRows = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 16};

std::string modelOf(int row) {
    for (const ISP_ChipName& n : chipModelNames()) {
        if (n.id == row) return n.name;
    }
    return {};
}

// The faultless run of a row, as a reference for the device afterwards and
// for where the faults go.
struct Reference {
    std::vector<sim::SimFrame> log;
    std::vector<std::uint8_t> flash;
    std::array<std::uint8_t, 32> codeOption{};
    std::array<std::uint8_t, 2> marking{};
    std::int64_t micros = 0;
};

const Reference& referenceOf(int row) {
    static std::map<int, Reference> references;
    auto it = references.find(row);
    if (it != references.end()) return it->second;
    EngineHarness h(row);
    EXPECT_EQ(h.run(), 1) << "reference run of row " << row;
    Reference r{h.device->frameLog(), h.device->flash(), h.device->codeOption(), h.device->marking(),
                h.clock.nowMicros()};
    return references.emplace(row, std::move(r)).first->second;
}

int countOf(const std::vector<sim::SimFrame>& log, int which) {  // which: 1 writes, 0 reads, -1 all
    int n = 0;
    for (const sim::SimFrame& f : log) n += which < 0 || f.write == (which == 1);
    return n;
}

// A command whose reply every kind checks, header and status: the erase on
// the 8-byte rows (0x24 in the 0x2x set), enable program on the 64-byte ones.
int checkedOpcode(int kind) { return kind == 6 ? 0x24 : kind >= 9 ? 0x05 : 0x04; }

std::string hexByte(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

std::string hexAddress(std::size_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%zX", value);
    return text;
}

// The description keys of every fault, with a value that hits a run of `row`.
std::map<std::string, std::string> faultsFor(int row) {
    const Reference& ref = referenceOf(row);
    const ImageLayout layout = layoutFor(row);
    const int opcode = checkedOpcode(initialChipRow(row).procedure_kind);
    return {
        {"fail-write", "fail-write=" + std::to_string(countOf(ref.log, 1) / 2)},
        {"fail-read", "fail-read=" + std::to_string(countOf(ref.log, 0) / 2)},
        {"mute-read", "mute-read=" + std::to_string(countOf(ref.log, 0) / 2)},
        {"vanish-at", "vanish-at=" + std::to_string(countOf(ref.log, -1) / 2)},
        {"bad-header", "bad-header=" + hexByte(opcode)},
        {"bad-header-times", "bad-header=" + hexByte(opcode) + ",bad-header-times=1"},
        {"bad-header-read", "bad-header-read=" + std::to_string(countOf(ref.log, 0) / 2)},
        {"bad-status", "bad-status=" + hexByte(opcode)},
        {"busy-forever", "busy-forever"},
        {"ignore-co-write", "ignore-co-write"},
        {"deny-open", "deny-open"},
        {"flip", "flip=" + hexAddress((layout.sent_begin + layout.sent_end) / 2)},
    };
}

// The runs that succeed in spite of their fault, and why. Each must hold
// what a faultless run leaves; any other run must fail.
bool recovers(const std::string& fault, int kind) {
    if (fault == "busy-forever") return kind != 6;  // only the 0x2x command set polls
    // Kind 6 reads a frame's acknowledge up to three times.
    if (fault == "fail-read") return kind == 6;
    // ... and the read spoilt on kind 9 (its second) is one whose header it does not check.
    if (fault == "bad-header-read") return kind == 6 || kind == 9;
    // Body S (kind 8) and kinds 9 and 10 do not write the code option this way.
    if (fault == "ignore-co-write") return kind >= 8 && kind <= 10;
    return false;
}

// The runs that report success although the device did not store the code
// option: the procedures read it back, log "Update Code Option failed!!"
// (failure state 23 on the kinds that record states) and go on, so the
// success carries that line. Anything else reported as success must be one.
bool codeOptionNotStored(const std::string& fault, int kind) { return fault == "ignore-co-write" && kind <= 7; }

// The fault keys the device documents, from its table in docs/simulated-device.md.
std::set<std::string> documentedFaultKeys() {
    std::ifstream in(std::string(ISPTOOL_SOURCE_DIR) + "/docs/simulated-device.md");
    std::set<std::string> keys;
    std::string line;
    bool inFaults = false;
    const std::regex row(R"(^\| `([a-z0-9-]+)` \|)");
    while (std::getline(in, line)) {
        if (line.rfind("Faults (", 0) == 0) inFaults = true;
        if (inFaults && line.rfind("Examples", 0) == 0) break;
        std::smatch m;
        if (inFaults && std::regex_search(line, m, row)) keys.insert(m[1]);
    }
    return keys;
}

TEST(FaultMatrix, EveryDocumentedFaultIsInTheMatrix) {
    const std::set<std::string> documented = documentedFaultKeys();
    ASSERT_FALSE(documented.empty());
    std::set<std::string> covered;
    for (const auto& [key, text] : faultsFor(0)) covered.insert(key);
    EXPECT_EQ(covered, documented);
}

class FaultMatrix : public ::testing::TestWithParam<int> {};

TEST_P(FaultMatrix, EveryFaultEndsInFailureOrARealSuccessWithinTheBound) {
    const int row = GetParam();
    const int kind = initialChipRow(row).procedure_kind;
    const Reference& ref = referenceOf(row);
    ASSERT_LT(ref.micros, kVirtualBoundMicros);
    for (const auto& [key, text] : faultsFor(row)) {
        const std::string description = modelOf(row) + ":" + text;
        SCOPED_TRACE(description + " (kind " + std::to_string(kind) + ")");
        const Result<std::vector<sim::SimDeviceConfig>> parsed = sim::parseDescription(description);
        ASSERT_TRUE(parsed) << parsed.error().message;
        ASSERT_EQ(parsed->size(), 1u);
        EngineHarness h(row, [&](sim::SimDeviceConfig& c) { c.faults = (*parsed)[0].faults; });
        const int result = h.run();

        EXPECT_LT(h.clock.nowMicros(), kVirtualBoundMicros) << "the run did not end within the bound";
        ASSERT_FALSE(h.listener.entries.empty());
        EXPECT_EQ(h.listener.entries.back().kind, WM_ISP_DONE) << "the done is the last notification";
        EXPECT_EQ(h.listener.values(WM_ISP_DONE), std::vector<int>{result}) << "exactly one done";
        if (result == 1 && codeOptionNotStored(key, kind)) {
            EXPECT_TRUE(h.listener.logged("Update Code Option failed!!"));
            if (kind != 6) {
                EXPECT_EQ(h.engine.failure_state, FailureState::CodeOptionReadBackDiffers);
            }
            EXPECT_TRUE(h.device->flash() == ref.flash) << "reported success, flash differs";
            continue;
        }
        if (result == 1) {
            EXPECT_TRUE(recovers(key, kind)) << "succeeded although the fault should fail this kind";
            // A success is only one when the device holds what a faultless run leaves.
            EXPECT_TRUE(h.device->flash() == ref.flash) << "reported success, flash differs";
            EXPECT_EQ(h.device->codeOption(), ref.codeOption) << "reported success, code option differs";
            EXPECT_EQ(h.device->marking(), ref.marking) << "reported success, marking differs";
            EXPECT_TRUE(h.listener.printed.empty());
            continue;
        }
        EXPECT_EQ(result, 0);
        EXPECT_FALSE(recovers(key, kind) || codeOptionNotStored(key, kind)) << "failed, yet it used to recover";
        EXPECT_EQ(h.listener.printed.size(), 1u) << "one failure report";
    }
}

INSTANTIATE_TEST_SUITE_P(OneRowPerKind, FaultMatrix, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return "Row" + std::to_string(info.param); });

}  // namespace
}  // namespace isp::test
