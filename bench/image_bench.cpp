// Loading speed of the firmware readers: the largest chip's image (ZT34A01,
// 504 KiB) as Intel HEX (16-byte records, type 04 every 64 KiB, about 1.4 MB
// of text: what srec_cat writes), the same as BIN, and the pieces the HEX
// reader is made of. (A larger file would be refused: no chip holds it.)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/base/MessageSink.h"
#include "core/image/BinLoader.h"
#include "core/image/Checksum.h"
#include "core/image/FirmwareImage.h"
#include "core/image/HexLineReader.h"
#include "core/image/HexLoader.h"
#include "core/image/HexRecord.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/TempDir.h"

namespace {

using isp::test::Bytes;

Bytes pattern(std::size_t n) { return isp::test::patternBytes(n, 0x9E3779B9); }

constexpr const char* kChip = "ZT34A01";
constexpr std::size_t kImageBytes = 0x7E000;  // its flash

// The fixture files, written once per process and removed at exit.
struct Files {
    Files() {
        const Bytes image = pattern(kImageBytes);
        std::string hex;
        // The image size must stay a multiple of 16, or the last slice would run past the end:
        // 0x7E000 bytes give exactly 32256 data records.
        for (std::size_t a = 0; a < image.size(); a += 16) {
            // A data record holds only 16 address bits, so the upper half goes ahead in its own
            // record: at 0x10000 it is 1, and the data record for 0x12340 then carries 0x2340.
            if (a % 0x10000 == 0) hex += isp::test::hexLinear(static_cast<std::uint16_t>(a >> 16));
            hex += isp::test::hexData(static_cast<std::uint16_t>(a), Bytes(image.begin() + a, image.begin() + a + 16));
        }
        hex += isp::test::hexEnd();
        hexBytes = hex.size();
        isp::test::writeFile(dir / "img.hex", hex);
        isp::test::writeFile(dir / "img.bin", image);
    }
    // A member, so the folder exists before the constructor's body writes into it.
    isp::test::TempDir dir;
    std::size_t hexBytes = 0;
};

// Built on the first call. The benchmarks that read a file make that call ahead of their timed
// loop, so writing the fixtures is not measured.
Files& files() {
    static Files instance;
    return instance;
}

void BM_ReadHexFile_504KiB(benchmark::State& state) {
    // Image and sink are made once and reused, which keeps their allocation out of the timing;
    // each pass loads over the result of the one before.
    auto image = std::make_unique<isp::FirmwareImage>();
    image->setChip(kChip);
    isp::RecordingMessageSink messages;
    const auto path = files().dir / "img.hex";
    for (auto _ : state) {
        const auto result = isp::ReadHexFile(*image, path, messages);
        if (!result) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(result.storedBytes);
    }
    // Counts the HEX text read, about 1.4 MB a pass, not the 504 KiB it decodes to. Compare with
    // the BIN load by time, not by bytes per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files().hexBytes));
}
BENCHMARK(BM_ReadHexFile_504KiB)->Unit(benchmark::kMillisecond);

// Load, then the load-time checksum, as `isptool-cli info` does.
void BM_ReadHexFileAndChecksum_504KiB(benchmark::State& state) {
    auto image = std::make_unique<isp::FirmwareImage>();
    image->setChip(kChip);  // the largest checksum range, 0x7E000 bytes
    isp::RecordingMessageSink messages;
    const auto path = files().dir / "img.hex";
    for (auto _ : state) {
        const auto result = isp::ReadHexFile(*image, path, messages);
        // Within the timed loop, so the time beyond that of the plain HEX load is the checksum's
        // cost.
        benchmark::DoNotOptimize(image->ImageChecksum(image->chipId));
        benchmark::DoNotOptimize(result.storedBytes);
    }
}
BENCHMARK(BM_ReadHexFileAndChecksum_504KiB)->Unit(benchmark::kMillisecond);

void BM_HexLineReader_504KiBImage(benchmark::State& state) {
    const auto path = files().dir / "img.hex";
    for (auto _ : state) {
        // Reading uses up the stream, so each pass opens the file afresh, and the time includes
        // opening and closing it.
        std::FILE* f = std::fopen(path.c_str(), "rb");
        isp::HexLineReader reader(f);
        std::string_view piece;
        std::size_t n = 0;
        while (reader.next(piece)) ++n;
        std::fclose(f);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files().hexBytes));
}
BENCHMARK(BM_HexLineReader_504KiBImage)->Unit(benchmark::kMillisecond);

void BM_ParseHexRecord_16Bytes(benchmark::State& state) {
    // A well-formed record: 0x10 data bytes at address 0, type 00. All its bytes, the final 6B
    // included, add up to 0x800, whose low byte is zero as Intel HEX requires.
    const std::string line = ":10000000532B22B6E1A71AB83FD87891124890CB6B\n";
    std::uint32_t base = 0;
    for (auto _ : state) {
        const isp::HexRecord record = isp::ParseHexRecord(line, base);
        benchmark::DoNotOptimize(record.data[0]);
    }
}
BENCHMARK(BM_ParseHexRecord_16Bytes);

void BM_ReadBinFile_504KiB(benchmark::State& state) {
    auto image = std::make_unique<isp::FirmwareImage>();
    image->setChip(kChip);
    const auto path = files().dir / "img.bin";
    for (auto _ : state) {
        if (isp::LoadBinFile(*image, path) == 0) state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageBytes));
}
BENCHMARK(BM_ReadBinFile_504KiB)->Unit(benchmark::kMillisecond);

void BM_Checksums_1MiB(benchmark::State& state) {
    const auto data = pattern(isp::FirmwareImage::kSize);
    for (auto _ : state) {
        benchmark::DoNotOptimize(isp::ByteChecksum(data.data(), data.size()));
        benchmark::DoNotOptimize(isp::WordChecksum(data.data(), data.size()));
    }
    // Twice the buffer, because each pass hands all of it to both checksums; the rate is therefore
    // their combined one.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * data.size()));
}
BENCHMARK(BM_Checksums_1MiB)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
