// bench_window_startup: start-up of the updater window to its first painted
// frame, beside an empty Qt window of the same size started the same way.
//
//   bench_window_startup [PACKED_UPDATER] [RUNS]
//
// Each run is a new process (this program again, in a child mode), so Qt's
// own start-up counts for both. The clock starts just before the process is
// spawned and stops once the window's first paint has been handed to the
// window system; the child then reports the time and ends. The updater child
// reads the product items from PACKED_UPDATER (default
// build/bin/isptool-sample) as the packed program reads its own file, unpacks
// the settings package, reads the settings and images, opens the simulated
// device and runs the first device check: everything the packed program does
// before its first frame, in the same order: the product is read on a
// thread begun before the QApplication is made.
//
// The windows open on the display when there is one (DISPLAY or
// WAYLAND_DISPLAY), else on Qt's offscreen platform, unless QT_QPA_PLATFORM
// names one. The offscreen platform has no window system to wait for, so
// there the system's font set-up, which any window with text pays and an
// empty one does not, is most of the difference. Prints the median of RUNS
// (default 21) runs of each and their ratio. A third row, a window of the
// same size that draws one line of text, shows that font set-up.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/window/CZT8A00_ISPDlg.h"
#include "apps/window/WindowPreload.h"
#include "core/product/EmbeddedItems.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::int64_t nowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reports once, after the first paint of `window` has been done.
class FirstPaint : public QObject {
public:
    FirstPaint(QWidget& window, std::int64_t startMicros) : start_(startMicros) { window.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // After the paint handler and the flush that follows it.
            QTimer::singleShot(0, [this] {
                std::printf("%lld\n", static_cast<long long>(nowMicros() - start_));
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    std::int64_t start_;
    bool seen_ = false;
};

class EmptyWindow : public QWidget {
public:
    explicit EmptyWindow(bool text) : text_(text) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::darkBlue);
        if (text_) {
            painter.setPen(Qt::yellow);
            painter.drawText(rect(), Qt::AlignCenter, "ISP Program");
        }
    }

private:
    bool text_;
};

enum class Mode { Empty, Text, Updater };

int child(int argc, char** argv, Mode mode, std::int64_t start, const char* packed) {
    if (mode != Mode::Updater) {
        QApplication app(argc, argv);
        EmptyWindow w(mode == Mode::Text);
        w.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        w.setGeometry(0, 0, 534, 294);
        FirstPaint watch(w, start);
        w.show();
        return app.exec();
    }
    // As the updater's main() does, with the packed program's file in place
    // of its own and the state files in a folder of the run.
    isp::test::TempDir dir;
    isp::window::WindowOptions options;
    options.preload = std::make_shared<isp::window::WindowPreload>(
        isp::window::WindowPreload::Source{packed, {}, {}, dir / "DeviceVersion.ini"});
    QApplication app(argc, argv);
    options.simulate = "ZT32A05";
    options.logFile = dir / "isptool.log";
    isp::window::CZT8A00_ISPDlg w(std::move(options));
    if (w.ended()) return 2;
    FirstPaint watch(w, start);
    w.show();
    return app.exec();
}

// One child run: microseconds to its first frame, or -1.
std::int64_t runChild(const char* self, const char* mode, const char* packed) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const std::string startText = std::to_string(nowMicros());
    std::vector<char*> args = {const_cast<char*>(self), const_cast<char*>(mode), const_cast<char*>(startText.c_str()),
                               const_cast<char*>(packed), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, self, &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        return -1;
    }
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty()) return -1;
    return std::stoll(out);
}

double median(std::vector<std::int64_t> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : static_cast<double>(v[v.size() / 2]);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]).starts_with("--child-")) {
        const std::string m = argv[1];
        const Mode mode = m == "--child-updater" ? Mode::Updater : m == "--child-text" ? Mode::Text : Mode::Empty;
        return child(argc, argv, mode, std::atoll(argv[2]), argv[3]);
    }
    // With a display, Qt chooses the platform as it does for the updater.
    const bool display = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
    if (std::getenv("QT_QPA_PLATFORM") == nullptr && !display) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const char* platform = std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "of the display";
    const std::string packed = argc > 1 ? argv[1] : "build/bin/isptool-sample";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 21;
    // A child whose product cannot be read would wait for an OK on its error box.
    if (isp::Result<isp::config::EmbeddedItems> items = isp::config::EmbeddedItems::readFile(packed); !items) {
        std::fprintf(stderr, "%s: %s\n", packed.c_str(), items.error().message.c_str());
        return 1;
    }
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::int64_t> updater, empty, text;
    for (int i = 0; i < runs; ++i) {
        // Interleaved, so a slow moment of the machine hits all alike.
        const std::int64_t e = runChild(self.c_str(), "--child-empty", packed.c_str());
        const std::int64_t t = runChild(self.c_str(), "--child-text", packed.c_str());
        const std::int64_t u = runChild(self.c_str(), "--child-updater", packed.c_str());
        if (e < 0 || t < 0 || u < 0) {
            std::fprintf(stderr, "a child run failed (is %s a packed updater?)\n", packed.c_str());
            return 1;
        }
        empty.push_back(e);
        text.push_back(t);
        updater.push_back(u);
    }
    const double e = median(empty), t = median(text), u = median(updater);
    std::printf("first painted frame, median of %d runs (platform %s)\n", runs, platform);
    std::printf("  empty Qt window          %8.1f ms\n", e / 1000.0);
    std::printf("  Qt window with one text  %8.1f ms\n", t / 1000.0);
    std::printf("  packed sample window     %8.1f ms\n", u / 1000.0);
    std::printf("  sample / empty           %8.2f x (goal <= 1.30)\n", u / e);
    std::printf("  sample / one text        %8.2f x\n", u / t);
    return 0;
}
