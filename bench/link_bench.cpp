// What the updater adds on top of the waits the protocol mandates: a command
// exchange and a data frame against the simulated device on the real clock,
// next to the same transfers without any wait. Read the results as
//   wall time per iteration / mandated wait  (GetVersion: 10 ms, frame: 1 ms)
// and as the no-wait cost per frame against the 1 ms program step.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/chips/ChipTable.h"
#include "core/base/Clock.h"
#include "core/link/HidTransport.h"
#include "core/protocol/ISP_Command.h"
#include "sim/SimBackend.h"
#include "sim/SimDescription.h"

namespace {

using namespace isp;

struct Rig {
    explicit Rig(const char* model) {
        Result<std::unique_ptr<sim::SimBackend>> created =
            sim::createFromDescription(std::string(model) + ":log=0", systemClock());
        if (!created) throw std::runtime_error(created.error().message);
        backend = std::move(*created);
        const ISP_ChipInfo& row = initialChipRow(backend->device().row());
        transport = std::make_unique<HidTransport>(*backend, systemClock());
        transport->set_report_length(row.report_length);
        transport->find_devices(row.vid, row.pid);
        cmd = std::make_unique<ISP_Command>(*transport, systemClock());
        cmd->vid = row.vid;
        cmd->pid = row.pid;
        frameCount = row.param->frame_count;
    }
    std::unique_ptr<sim::SimBackend> backend;
    std::unique_ptr<HidTransport> transport;
    std::unique_ptr<ISP_Command> cmd;
    int frameCount = 0;
};

// Get firmware version: write, delay(5) (10 ms mandated), read, check.
void BM_GetVersion8_RealClock(benchmark::State& state) {
    Rig rig("ZT8A01");
    std::uint8_t version[4];
    for (auto _ : state) benchmark::DoNotOptimize(rig.cmd->getVersion(version));
    state.counters["mandated_ms"] = 10;
}
BENCHMARK(BM_GetVersion8_RealClock)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

// The same exchange without the wait: the updater's own cost.
void BM_Exchange8_NoWait(benchmark::State& state) {
    Rig rig("ZT8A01");
    std::uint8_t frame[8] = {0x01, 0xAA, 0x55, 0x00, 0, 0, 0, 0}, reply[8];
    for (auto _ : state) {
        rig.cmd->writeRaw8(frame);
        benchmark::DoNotOptimize(rig.cmd->readRaw8(reply));
    }
}
BENCHMARK(BM_Exchange8_NoWait)->Unit(benchmark::kMicrosecond);

// One data frame as the procedures send it: raw write, then spin(program
// step = 1 ms).
template <int FrameSize>
void dataFrames(benchmark::State& state, const char* model, bool wait) {
    Rig rig(model);
    std::vector<std::uint8_t> frame(FrameSize, 0x5A);
    // Frames beyond the announced count are taken as commands by the device;
    // the cost per transfer is the same, so announce once and keep going.
    if (FrameSize == 8) rig.cmd->enableProgram(8, static_cast<std::uint16_t>(rig.frameCount));
    else rig.cmd->enableProgram64(static_cast<std::uint16_t>(rig.frameCount));
    for (auto _ : state) {
        benchmark::DoNotOptimize(FrameSize == 8 ? rig.cmd->writeRaw8(frame.data()) : rig.cmd->writeRaw64(frame.data()));
        if (wait) rig.cmd->spin(1);
    }
}

void BM_DataFrame8_RealClock(benchmark::State& s) { dataFrames<8>(s, "ZT8A01", true); s.counters["mandated_ms"] = 1; }
void BM_DataFrame8_NoWait(benchmark::State& s) { dataFrames<8>(s, "ZT8A01", false); }
void BM_DataFrame64_RealClock(benchmark::State& s) { dataFrames<64>(s, "ZT32A01", true); s.counters["mandated_ms"] = 1; }
void BM_DataFrame64_NoWait(benchmark::State& s) { dataFrames<64>(s, "ZT32A01", false); }
BENCHMARK(BM_DataFrame8_RealClock)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(1000);
BENCHMARK(BM_DataFrame8_NoWait)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DataFrame64_RealClock)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(1000);
BENCHMARK(BM_DataFrame64_NoWait)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
