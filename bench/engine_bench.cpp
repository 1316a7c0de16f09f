// Whole updates against the simulated device on the real clock.
//
// The device's waits are fixed by the protocol (the sleeps and busy-waits of
// delay and spin, the erase steps, the wait after each frame), so their sum is
// the floor of a run. Reported per row:
//   floor_ms        the sum of the waits the run asked for
//   wall/floor      wall time of the run divided by that floor (goal <= 1.01)
//   cpu_outside_ms  CPU time the run burnt outside its busy-waits (transport,
//                   command layer, procedures, simulated device, sleeps' wake-ups)
// and where the time above the floor went:
//   overshoot_ms    time spent in waits beyond what was asked (late wake-ups,
//                   preemption while spinning)
//   between_ms      time between the waits (transfers and procedure logic, plus
//                   any preemption there)
//   preempted       involuntary context switches of the running thread
// On a machine whose cores are busy with other work, preemption dominates the
// figures; run it on a quiet machine, or with `chrt -f 10` where permitted.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <memory>
#include <vector>

#include "core/chips/ChipTable.h"
#include "core/base/Clock.h"
#include "core/link/HidTransport.h"
#include "core/engine/ISP_Engine.h"
#include "core/engine/ISP_Job.h"
#include "sim/SimBackend.h"
#include "sim/SimDevice.h"

namespace {

using namespace isp;

std::int64_t threadCpuNanos() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The real clock, counting what the run asks for and what its busy-waits cost.
class MeasuringClock final : public Clock {
public:
    std::int64_t nowMicros() override { return real_.nowMicros(); }
    void sleepMs(std::int64_t ms) override {
        const std::int64_t t0 = real_.nowMicros();
        if (ms > 0) requestedMicros += ms * 1000;
        real_.sleepMs(ms);
        waitedMicros += real_.nowMicros() - t0;
    }
    void spinUntilMicros(std::int64_t deadline) override {
        const std::int64_t now = real_.nowMicros();
        if (deadline > now) requestedMicros += deadline - now;
        const std::int64_t cpu0 = threadCpuNanos();
        real_.spinUntilMicros(deadline);
        spinCpuNanos += threadCpuNanos() - cpu0;
        waitedMicros += real_.nowMicros() - now;
    }
    void reset() { requestedMicros = spinCpuNanos = waitedMicros = 0; }

    std::int64_t requestedMicros = 0;  // the floor
    std::int64_t waitedMicros = 0;     // time actually spent in the waits
    std::int64_t spinCpuNanos = 0;

private:
    Clock& real_ = systemClock();
};

// An image a good run of `row` accepts on a default simulated device.
std::vector<std::uint8_t> imageFor(int row) {
    std::vector<std::uint8_t> image(kJobImageBytes, 0xFF);
    const ISP_ChipInfo& info = initialChipRow(row);
    const ISP_ChipParam& p = chipParams()[info.base_param_index];
    std::uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(state >> 24);
    };
    if (info.procedure_kind == 9) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(p.image_size_bytes); ++i) image[i] = next();
        return image;
    }
    for (std::size_t i = 16; i < static_cast<std::size_t>(p.checksum_length_bytes); ++i) image[i] = next();
    const std::uint8_t stamp[4] = {info.version0, info.version1, 0, 0};
    std::copy(stamp, stamp + 4, image.begin() + static_cast<std::ptrdiff_t>(p.stampOffset()));
    return image;  // code option all 0xFF: agrees with an erased device's X'tal bits
}

void BM_Update(benchmark::State& state) {
    const int row = static_cast<int>(state.range(0));
    const ISP_ChipInfo& info = initialChipRow(row);
    const std::vector<std::uint8_t> image = imageFor(row);
    MeasuringClock clock;
    double wall = 0, floor = 0, cpuOutside = 0, waited = 0, preempted = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sim::SimBackend backend(clock);
        sim::SimDeviceConfig config = sim::SimDeviceConfig::forRow(row);
        config.log_frames = false;
        backend.addDevice(config);
        HidTransport transport(backend, clock);
        transport.set_report_length(info.report_length);
        transport.find_devices(info.vid, info.pid);
        ISP_Engine engine(transport, clock);
        engine.report_mode = ReportMode::Print;
        ISP_Job job;
        job.chip_row = row;
        job.setStepTimesForRow();
        job.vid = info.vid;
        job.pid = info.pid;
        job.password = {0x40, 0x71, 0x92, 0x53};
        job.image = image;
        clock.reset();
        state.ResumeTiming();

        rusage ru0{}, ru1{};
        getrusage(RUSAGE_THREAD, &ru0);
        const std::int64_t t0 = clock.nowMicros();
        const std::int64_t cpu0 = threadCpuNanos();
        const int result = engine.run(job);
        const std::int64_t cpu = threadCpuNanos() - cpu0;
        const std::int64_t t1 = clock.nowMicros();
        getrusage(RUSAGE_THREAD, &ru1);
        if (result != 1) {
            state.SkipWithError("the update failed");
            break;
        }
        wall += static_cast<double>(t1 - t0);
        floor += static_cast<double>(clock.requestedMicros);
        cpuOutside += static_cast<double>(cpu - clock.spinCpuNanos) / 1000.0;
        waited += static_cast<double>(clock.waitedMicros);
        preempted += static_cast<double>(ru1.ru_nivcsw - ru0.ru_nivcsw);
        ++runs;
    }
    if (runs == 0) return;
    state.counters["floor_ms"] = floor / runs / 1000.0;
    state.counters["wall/floor"] = wall / floor;
    state.counters["cpu_outside_ms"] = cpuOutside / runs / 1000.0;
    state.counters["overshoot_ms"] = (waited - floor) / runs / 1000.0;
    state.counters["between_ms"] = (wall - waited) / runs / 1000.0;
    state.counters["preempted"] = preempted / runs;
    state.SetLabel(std::string(info.family) + ", kind " + std::to_string(info.procedure_kind) + ", " +
                   std::to_string(chipParams()[info.base_param_index].frame_count) + " frames of " +
                   std::to_string(info.report_length));
}

// Row 0: 8-byte kind 0, 0x7FE frames. Rows 9, 14, 22: kind 9 with 0x400
// 64-byte frames (program step 1, 8 and 1 ms; row 22 has no erase wait, so
// per-frame overhead weighs most there). Row 21: paced frames.
BENCHMARK(BM_Update)
    ->Arg(0)
    ->Arg(9)
    ->Arg(14)
    ->Arg(22)
    ->Arg(21)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
