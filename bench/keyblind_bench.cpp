// keyblind's cost on a private Xvfb. Read the results as
//   latency: XTest press -> message at the receiving window (median, p99),
//            beside the peer: XTest press -> KeyPress at a focused window
//            without keyblind, the X server's own delivery path; the ratio
//            is what the grab, the window search and the extra hop add;
//   the same with 30 and 100 framed windows stacked above the framed
//            target, so the search walks a desktop-sized tree (3 levels,
//            100 windows each) before it finds it; and with 100 where a
//            window manager lists its clients (_NET_CLIENT_LIST), as EWMH
//            window managers do;
//   idle:    CPU ticks and wake-ups (context switches) of keyblind over 5 s
//            without input: both should be 0.
#include <benchmark/benchmark.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/BackgroundProcess.h"
#include "tests/support/RunProgram.h"
#include "tests/support/X11TestClient.h"
#include "tests/support/XvfbServer.h"

namespace {

using namespace isp::test;
using Clock = std::chrono::steady_clock;

struct Session {
    XvfbServer server;
    X11TestClient client{server.name()};
    std::unique_ptr<BackgroundProcess> keyblind;

    void start() {
        keyblind = std::make_unique<BackgroundProcess>(builtProgram("keyblind"), std::vector<std::string>{},
                                                       std::vector<std::pair<std::string, std::string>>{
                                                           {"DISPLAY", server.name()}, {"WAYLAND_DISPLAY", ""}});
        long pid = keyblind->pid();
        Window own = 0;
        client.waitUntil([&] {
            for (Window w : client.mappedTopLevels()) {
                auto pids = client.longProperty(w, "_NET_WM_PID");
                if (pids.size() == 1 && pids[0] == pid) own = w;
            }
            return own != 0;
        });
        if (own == 0) throw std::runtime_error("keyblind did not start: " + keyblind->output());
        client.watchFocus(own);
        client.waitUntil([&] { return client.focusedWindow() == own; });
    }

    // A client window as a reparenting window manager shows it: two levels
    // below a frame, the frame a child of the root.
    Window framed(const std::string& title) {
        Window frame = client.createWindow("");
        Window inner = client.createWindow("", "both", frame, 1, 20);
        return client.createWindow(title, "both", inner, 0, 0);
    }
};

void reportLatencies(benchmark::State& state, std::vector<double>& micros) {
    std::ranges::sort(micros);
    if (micros.empty()) return;
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

// keyblind: Super_L press or release -> the ClientMessage at "CustomKeyDlg".
void BM_KeyblindPressToMessage(benchmark::State& state) {
    Session s;
    s.start();
    // The target, framed too, lies below all the others: the search, top
    // down, meets it last, at the third level.
    std::vector<long> clients{static_cast<long>(s.framed("CustomKeyDlg"))};
    Window target = static_cast<Window>(clients[0]);
    for (int i = 0; i < state.range(0); ++i) clients.push_back(static_cast<long>(s.framed("Window " + std::to_string(i))));
    if (state.range(1) != 0) {
        // What an EWMH window manager keeps on the root: its clients, oldest first.
        XChangeProperty(s.client.display(), s.client.root(), s.client.atom("_NET_CLIENT_LIST"), XA_WINDOW, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(clients.data()),
                        static_cast<int>(clients.size()));
        XSync(s.client.display(), False);
    }
    s.client.focus(target);
    std::vector<double> micros;
    bool press = true;
    for (auto _ : state) {
        std::size_t before = s.client.messages().size();
        auto t0 = Clock::now();
        s.client.key("Super_L", press);
        if (!s.client.waitUntil([&] { return s.client.messages().size() > before; })) {
            state.SkipWithError("no message");
            break;
        }
        auto dt = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(dt);
        micros.push_back(dt * 1e6);
        press = !press;
    }
    if (!press) s.client.key("Super_L", false);
    reportLatencies(state, micros);
}
BENCHMARK(BM_KeyblindPressToMessage)->ArgNames({"windows", "client_list"})
    ->Args({0, 0})
    ->Args({30, 0})
    ->Args({100, 0})
    ->Args({100, 1})
    ->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

// The peer: an ordinary key, XTest press -> KeyPress at the focused window.
void BM_ServerPressToFocusedWindow(benchmark::State& state) {
    Session s;
    Window target = s.client.createWindow("Focused");
    s.client.focus(target);
    std::vector<double> micros;
    bool press = true;
    for (auto _ : state) {
        std::size_t before = s.client.keys().size();
        auto t0 = Clock::now();
        s.client.key("F5", press);
        if (!s.client.waitUntil([&] { return s.client.keys().size() > before; })) {
            state.SkipWithError("no key event");
            break;
        }
        auto dt = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(dt);
        micros.push_back(dt * 1e6);
        press = !press;
    }
    if (!press) s.client.key("F5", false);
    reportLatencies(state, micros);
}
BENCHMARK(BM_ServerPressToFocusedWindow)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

struct ProcessCounters {
    long ticks = 0;          // utime + stime, in clock ticks
    long switches = 0;       // voluntary + involuntary context switches
};

ProcessCounters countersOf(pid_t pid) {
    ProcessCounters c;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name, which ends with the last ')'.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::vector<std::string> fields{std::istream_iterator<std::string>(rest), std::istream_iterator<std::string>()};
    if (fields.size() > 12) c.ticks = std::stol(fields[11]) + std::stol(fields[12]);  // utime, stime
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:")) {
            c.switches += std::stol(line.substr(line.find(':') + 1));
        }
    }
    return c;
}

// keyblind left alone for 5 s, once its start-up has settled.
void BM_KeyblindIdle(benchmark::State& state) {
    Session s;
    s.start();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (auto _ : state) {
        ProcessCounters before = countersOf(s.keyblind->pid());
        std::this_thread::sleep_for(std::chrono::seconds(5));
        ProcessCounters after = countersOf(s.keyblind->pid());
        state.counters["cpu_ticks"] = static_cast<double>(after.ticks - before.ticks);
        state.counters["wakeups"] = static_cast<double>(after.switches - before.switches);
    }
}
BENCHMARK(BM_KeyblindIdle)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
