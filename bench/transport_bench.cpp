// What one feature-report transfer costs on the host side, per transfer
// pattern: opening the node for every transfer versus keeping it open.
//
// No HID device is needed: the system-call pattern of the hidraw backend is
// replayed on /dev/null (open, the hidraw ioctls, close; /dev/null refuses the
// ioctls at once, so only the kernel entry is timed, not the USB transfer),
// and the transport's own work is timed over an in-memory backend.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Clock.h"
#include "core/link/HidBackend.h"
#include "core/link/HidTransport.h"
#include "platform/linux/HidrawBackend.h"

namespace {

constexpr const char* kNode = "/dev/null";

// The backend's stat, open + the descriptor-size check hidapi makes on open,
// one set-feature ioctl, close: the per-transfer pattern once the backend
// knows the hidraw major number.
void BM_SyscallsOpenPerTransfer(benchmark::State& state) {
    std::uint8_t report[9] = {};
    for (auto _ : state) {
        struct stat st {};
        benchmark::DoNotOptimize(::stat(kNode, &st));
        const int fd = ::open(kNode, O_RDWR | O_CLOEXEC);
        int size = 0;
        benchmark::DoNotOptimize(::ioctl(fd, HIDIOCGRDESCSIZE, &size));
        benchmark::DoNotOptimize(::ioctl(fd, HIDIOCSFEATURE(sizeof report), report));
        ::close(fd);
    }
}
BENCHMARK(BM_SyscallsOpenPerTransfer);

// The same set-feature ioctl on a node kept open for the run.
void BM_SyscallsKeptOpen(benchmark::State& state) {
    std::uint8_t report[9] = {};
    const int fd = ::open(kNode, O_RDWR | O_CLOEXEC);
    for (auto _ : state) benchmark::DoNotOptimize(::ioctl(fd, HIDIOCSFEATURE(sizeof report), report));
    ::close(fd);
}
BENCHMARK(BM_SyscallsKeptOpen);

// The backend's check of a node it has not seen the like of before (stat,
// and the node's subsystem in sysfs); /dev/null stops right after it.
void BM_HidrawOpenCheck(benchmark::State& state) {
    isp::HidrawBackend backend;
    for (auto _ : state) benchmark::DoNotOptimize(backend.open(kNode));
}
BENCHMARK(BM_HidrawOpenCheck);

// An always-answering device in memory: what is left is the transport's work
// per frame (buffer, cut/pad, handle management).
class NullBackend final : public isp::HidBackend {
public:
    std::vector<isp::HidDeviceInfo> enumerate(isp::HidInterfaceClass cls) override {
        if (cls != isp::HidInterfaceClass::Hid) return {};
        isp::HidDeviceInfo info;
        info.path = "null";
        info.vid = 0x5EA1;
        info.pid = 0x7300;
        info.feature_report_length = 65;
        return {info};
    }
    isp::HidOpenResult open(const std::string&) override {
        isp::HidOpenResult r;
        r.error = isp::HidError::None;
        r.handle = std::make_unique<Handle>();
        return r;
    }
    std::string name() const override { return "null"; }

private:
    struct Handle final : isp::HidHandle {
        isp::HidError setFeature(const std::uint8_t*, std::size_t) override { return isp::HidError::None; }
        isp::HidError getFeature(std::uint8_t*, std::size_t) override { return isp::HidError::None; }
    };
};

void BM_TransportFrame(benchmark::State& state) {
    NullBackend backend;
    isp::VirtualClock clock;
    isp::HidTransport transport(backend, clock);
    transport.set_report_length(64);
    transport.find_devices(0x5EA1, 0x7300);
    transport.set_keep_open(state.range(0) != 0);
    std::uint8_t frame[64] = {0x20};
    std::uint8_t reply[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(transport.write(0, 0, frame, sizeof frame));
        benchmark::DoNotOptimize(transport.read(0, 0, reply, sizeof reply));
    }
    state.SetLabel(state.range(0) ? "keep open, write+read" : "open per transfer, write+read");
}
BENCHMARK(BM_TransportFrame)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
