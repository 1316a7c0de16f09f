#include "apps/cli/ProgressPrinter.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "apps/cli/ExitCodes.h"

namespace isp::cli {

ProgressPrinter::ProgressPrinter(bool quiet, bool verbose)
    : quiet_(quiet), verbose_(verbose), terminal_(isatty(STDOUT_FILENO)) {}

void ProgressPrinter::notify(const EngineNotification& n) {
    std::lock_guard lock(mutex_);
    switch (n.kind) {
        case WM_ISP_STAGE:
            endBar();
            stage_ = n.value == 0 ? "Chip Erasing" : n.value == 1 ? "Programming" : "ISP Program";
            lastTenth_ = -1;
            if (!quiet_ && !terminal_) std::printf("%s\n", stage_.c_str());
            break;
        case WM_ISP_PROGRESS:
            if (!quiet_) showProgress(n.value);
            break;
        case WM_ISP_LOG:
            if (verbose_) {
                endBar();
                printErr(n.text, Voice::Verbatim);
            }
            break;
        case WM_ISP_ERROR:
        case WM_ISP_DONE:
            endBar();
            break;
    }
    std::fflush(stdout);
}

void ProgressPrinter::reportText(std::string_view text) {
    std::lock_guard lock(mutex_);
    endBar();
    printErr(text, Voice::Verbatim);
}

void ProgressPrinter::finish() {
    std::lock_guard lock(mutex_);
    endBar();
}

void ProgressPrinter::endBar() {
    if (barShown_) std::printf("\n");
    barShown_ = false;
    std::fflush(stdout);
}

void ProgressPrinter::showProgress(int value) {
    value = std::clamp(value, 0, 100);
    if (terminal_) {
        constexpr int kWidth = 40;
        const int filled = value * kWidth / 100;
        std::printf("\r%-13s [%s%s] %3d%%", stage_.empty() ? "ISP Program" : stage_.c_str(),
                    std::string(static_cast<std::size_t>(filled), '#').c_str(),
                    std::string(static_cast<std::size_t>(kWidth - filled), '-').c_str(), value);
        barShown_ = true;
        return;
    }
    // Plain lines: one per tenth reached, so a log stays short.
    const int tenth = value / 10;
    if (tenth == lastTenth_) return;
    lastTenth_ = tenth;
    std::printf("%s %d%%\n", stage_.empty() ? "ISP Program" : stage_.c_str(), tenth * 10);
}

}  // namespace isp::cli
