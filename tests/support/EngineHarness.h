// One simulated device of a chip row, the real transport and command layer
// over it, an engine with recording listener and message sink, and a job with
// an image that a good run programs. Everything runs in virtual time.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/chips/ChipTable.h"
#include "core/chips/ImageUse.h"
#include "core/base/Clock.h"
#include "core/engine/EngineListener.h"
#include "core/link/HidTransport.h"
#include "core/engine/ISP_Engine.h"
#include "core/engine/ISP_Job.h"
#include "core/base/MessageSink.h"
#include "sim/SimBackend.h"
#include "sim/SimDevice.h"

namespace isp::test {

class RecordingListener final : public EngineListener {
public:
    struct Entry {
        IspMessage kind;
        int value;
        std::string text;
    };
    std::vector<Entry> entries;
    std::vector<std::string> printed;  // report mode 1 texts
    std::function<void(const Entry&)> hook;

    void notify(const EngineNotification& n) override {
        entries.push_back({n.kind, n.value, std::string(n.text)});
        if (hook) hook(entries.back());
    }
    void reportText(std::string_view text) override { printed.emplace_back(text); }

    std::vector<int> values(IspMessage kind) const {
        std::vector<int> out;
        for (const Entry& e : entries)
            if (e.kind == kind) out.push_back(e.value);
        return out;
    }
    std::vector<std::string> logs() const {
        std::vector<std::string> out;
        for (const Entry& e : entries)
            if (e.kind == WM_ISP_LOG) out.push_back(e.text);
        return out;
    }
    bool logged(std::string_view text) const {
        const auto l = logs();
        return std::find(l.begin(), l.end(), text) != l.end();
    }
    int count(IspMessage kind) const { return static_cast<int>(values(kind).size()); }
};

// Bytes of the image the data frames of a row carry, and the verify range.
struct ImageLayout {
    std::size_t sent_begin;
    std::size_t sent_end;
    std::size_t frame_bytes;
};

inline const ISP_ChipParam& blockFor(int row, int variant = 0) {
    const ISP_ChipInfo& info = initialChipRow(row);
    return chipParams()[static_cast<std::size_t>(info.base_param_index + variant)];
}

inline ImageLayout layoutFor(int row, int variant = 0) {
    const ISP_ChipInfo& info = initialChipRow(row);
    const ISP_ChipParam& p = blockFor(row, info.procedure_kind == 9 ? 0 : variant);
    const std::size_t n = p.frame_count;
    switch (info.procedure_kind) {
        case 6: return {8, 8 + 8 * n, 8};
        case 9:
        case 10:
        case 11: return {0, 64 * n, 64};
        default: return {16, 16 + 8 * n, 8};
    }
}

// Code option the image carries on rows with an 8-byte code option: the X'tal
// bits of byte 6 agree with an erased device (all ones).
inline constexpr std::array<std::uint8_t, 8> kImageCodeOption{0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0xFF, 0x5A};
inline constexpr std::size_t kCodeOption32Offset = kKind11CodeOptionOffset;
inline constexpr std::size_t kKind10AreaOffset = kKind10CodeOptionAreaOffset;
inline constexpr std::size_t kPageTailOffset = 0x1FF8;

inline std::uint8_t patternByte(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return static_cast<std::uint8_t>(state >> 24);
}

// A whole image (kJobImageBytes) that a good run of `row` programs into a
// device reporting `version`: pattern bytes where the frames go, erased bytes
// (0xFF) before them (the device keeps its own there), the stamp equal to the
// device version at the stamp address of the block the variant selects, and
// the code option of the row's kind.
inline std::vector<std::uint8_t> goodImage(int row, const std::array<std::uint8_t, 4>& version,
                                           std::uint32_t seed = 1) {
    std::vector<std::uint8_t> image(kJobImageBytes, 0xFF);
    const ISP_ChipInfo& info = initialChipRow(row);
    const int variant = version[3];
    const bool kind9 = info.procedure_kind == 9;
    const int block = info.base_param_index + (kind9 ? 0 : variant);
    const ImageLayout layout = layoutFor(row, block < kParamBlockCount && !kind9 ? variant : 0);
    std::uint32_t state = seed * 2654435761u + static_cast<std::uint32_t>(row);
    for (std::size_t i = layout.sent_begin; i < layout.sent_end; ++i) image[i] = patternByte(state);
    if (kind9 || block >= kParamBlockCount) return image;

    const ISP_ChipParam& p = chipParams()[static_cast<std::size_t>(block)];
    std::copy(version.begin(), version.end(), image.begin() + static_cast<std::ptrdiff_t>(p.stampOffset()));
    switch (info.procedure_kind) {
        case 8:
            for (std::size_t i = 0; i < 8; ++i) image[kPageTailOffset + i] = patternByte(state);
            break;
        case 10:
            for (std::size_t i = 0; i < 512; ++i) image[kKind10AreaOffset + i] = patternByte(state);
            break;
        case 11:
            for (std::size_t i = 0; i < 32; ++i) image[kCodeOption32Offset + i] = patternByte(state);
            image[kCodeOption32Offset + 31] &= 0xFE;  // no settle wait unless a test asks for it
            break;
        default:
            std::copy(kImageCodeOption.begin(), kImageCodeOption.end(),
                      image.begin() + static_cast<std::ptrdiff_t>(p.codeOptionOffset()));
            break;
    }
    return image;
}

class EngineHarness {
public:
    using Configure = std::function<void(sim::SimDeviceConfig&)>;

    explicit EngineHarness(int row, const Configure& configure = {}, int reportMode = 1)
        : backend(clock), transport(backend, clock), engine(transport, clock), row_(row) {
        sim::SimDeviceConfig config = sim::SimDeviceConfig::forRow(row);
        if (configure) configure(config);
        device = &backend.addDevice(config);
        engine.setListener(&listener);
        engine.setMessageSink(&sink);
        engine.report_mode = static_cast<ReportMode>(reportMode);
        image = goodImage(row, config.version);
        const ISP_ChipInfo& info = initialChipRow(row);
        job.chip_row = row;
        job.sequence_number = 1;
        job.setStepTimesForRow();
        job.vid = info.vid;
        job.pid = info.pid;
        job.password = config.password;
        job.security_level = 0;
    }

    // Finds the device under its boot-loader identity and runs the job.
    int run() {
        const ISP_ChipInfo& info = initialChipRow(row_);
        transport.set_report_length(info.report_length);
        transport.set_reselect_identity(std::make_pair(info.vid, info.pid));
        if (transport.find_devices(job.vid, job.pid) == 0) transport.find_devices(info.vid, info.pid);
        job.image = image;
        clock.resetCounters();
        return engine.run(job);
    }

    std::int64_t sleptMs() const { return clock.sleptMicros() / 1000; }
    std::int64_t spunMs() const { return clock.spunMicros() / 1000; }

    VirtualClock clock;
    sim::SimBackend backend;
    HidTransport transport;
    ISP_Engine engine;
    RecordingListener listener;
    RecordingMessageSink sink{false};
    sim::SimDevice* device = nullptr;
    ISP_Job job;
    std::vector<std::uint8_t> image;

private:
    int row_;
};

// 1-based index, among the device's set-feature (write=true) or get-feature
// transfers, of the first transfer matching `pred` after `skip` matches.
template <typename Pred>
int transferIndex(const std::vector<sim::SimFrame>& log, bool write, Pred pred, int skip = 0) {
    int index = 0;
    for (const sim::SimFrame& f : log) {
        if (f.write != write) continue;
        ++index;
        if (pred(f.data) && skip-- == 0) return index;
    }
    return 0;
}

inline bool isCommand(const std::vector<std::uint8_t>& d, std::uint8_t opcode, int sub = -1) {
    return d.size() >= 4 && d[0] == opcode && d[1] == 0xAA && d[2] == 0x55 && (sub < 0 || d[3] == sub);
}

}  // namespace isp::test
