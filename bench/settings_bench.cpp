// Reading a product's settings: the special-PID list of a file with
// "[SpecialPID] Count=1024" over a growing number of blank lines, every entry
// looked up. The file is parsed once and looked up in constant time, so the
// time grows with the file's size alone (the complexity line should read N).
#include <benchmark/benchmark.h>

#include <string>

#include "core/base/MessageSink.h"
#include "core/files/IniFile.h"
#include "core/image/FirmwareImage.h"
#include "core/product/DeviceVersionStore.h"
#include "core/product/FirmwareSelection.h"
#include "core/product/UiSettings.h"
#include "tests/support/TempDir.h"

namespace {

void SpecialPidListOverBlankLines(benchmark::State& state) {
    const std::string text = "[SpecialPID]\nCount=1024\n" + std::string(static_cast<std::size_t>(state.range(0)), '\n');
    isp::test::TempDir dir;
    isp::FirmwareImage image;
    isp::RecordingMessageSink messages;
    const isp::config::UiSettings ui;
    const isp::config::DeviceVersionStore store(dir / "DeviceVersion.ini");
    for (auto _ : state) {
        const isp::config::IniFile ini = isp::config::IniFile::fromBytes(text);
        isp::config::FirmwareSelection selection(image, messages, ui, store);
        selection.ReadSpecialPidList(dir.path(), ini);
        benchmark::DoNotOptimize(selection.specialPidList().size());
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(SpecialPidListOverBlankLines)->RangeMultiplier(4)->Range(4 << 10, 1 << 20)->Complexity();

}  // namespace

BENCHMARK_MAIN();
