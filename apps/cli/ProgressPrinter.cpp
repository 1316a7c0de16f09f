#include "apps/cli/ProgressPrinter.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "apps/cli/ExitCodes.h"
#include "apps/cli/Output.h"
#include "core/base/Clock.h"
#include "core/engine/procedures/ReportTexts.h"

namespace isp::cli {

// The words of each stage: the first two are the ones the updater has always shown.
const char* stageText(int phase, const char* otherPhase) {
    switch (phase) {
        case 1: return "Chip Erasing";
        case 2: return "Programming";
        case 3: return "Verifying";
        default: return otherPhase;
    }
}

namespace {
const char* stageText(int phase) { return cli::stageText(phase, "ISP Program"); }
}  // namespace

const char* stageKey(int phase) {
    switch (phase) {
        case 1: return "erase";
        case 2: return "program";
        case 3: return "verify";
        default: return "run";
    }
}

ProgressPrinter::ProgressPrinter(bool quiet, bool verbose, Clock& clock)
    : quiet_(quiet), verbose_(verbose), terminal_(isatty(STDOUT_FILENO)), clock_(clock) {}

void ProgressPrinter::setProgramBytes(std::int64_t bytes) {
    std::lock_guard lock(mutex_);
    programBytes_ = bytes;
}

double ProgressPrinter::elapsedSeconds() const {
    return startMicros_ < 0 ? 0.0 : static_cast<double>(clock_.nowMicros() - startMicros_) / 1e6;
}

void ProgressPrinter::beginPhase(Phase phase) {
    endBar();
    if (startMicros_ < 0) startMicros_ = clock_.nowMicros();
    phase_ = phase;
    lastShown_ = -1;
    const int p = static_cast<int>(phase);
    if (output::json()) {
        JsonObject event;
        event.add("event", "stage").add("stage", stageKey(p)).add("text", stageText(p));
        if (phase == Phase::Program && programBytes_ > 0) event.add("total_bytes", static_cast<long long>(programBytes_));
        event.add("elapsed_s", elapsedSeconds());
        output::line(event);
        return;
    }
    if (quiet_) return;
    if (!terminal_) {
        std::printf("%s\n", stageText(p));
    } else if (phase == Phase::Verify) {
        std::printf("%s ...", stageText(p));
        barShown_ = true;
    }
}

void ProgressPrinter::notify(const EngineNotification& n) {
    std::lock_guard lock(mutex_);
    switch (n.kind) {
        case WM_ISP_STAGE:
            beginPhase(n.value == static_cast<int>(Stage::Erase) ? Phase::Erase : Phase::Program);
            break;
        case WM_ISP_PROGRESS:
            showProgress(n.value);
            break;
        case WM_ISP_LOG:
            if (output::json()) {
                output::message("engine", n.text);
            } else if (verbose_) {
                endBar();
                std::fprintf(stderr, "%.*s\n", static_cast<int>(n.text.size()), n.text.data());
            }
            if (n.text == texts::kProgramOk) beginPhase(Phase::Verify);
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
    // Verifying has no progress of its own: the engine's progress counts the
    // programming part, and on some chips it reaches 100 only after the
    // code option is written, past the verify.
    const Phase phase = phase_ == Phase::Verify ? Phase::Program : phase_;
    const int p = static_cast<int>(phase);
    const bool bytes = phase == Phase::Program && programBytes_ > 0;
    const long long done = bytes ? programBytes_ * value / 100 : 0;
    if (output::json()) {
        if (value == lastShown_) return;
        lastShown_ = value;
        JsonObject event;
        event.add("event", "progress").add("stage", stageKey(p)).add("percent", value);
        if (bytes) event.add("bytes", done).add("total_bytes", static_cast<long long>(programBytes_));
        event.add("elapsed_s", elapsedSeconds());
        output::line(event);
        return;
    }
    if (quiet_) return;
    char tail[64] = "";
    if (bytes) {
        std::snprintf(tail, sizeof tail, " %lld/%lld bytes %.1f s", done, static_cast<long long>(programBytes_),
                      elapsedSeconds());
    } else {
        std::snprintf(tail, sizeof tail, " %.1f s", elapsedSeconds());
    }
    if (terminal_) {
        constexpr int kWidth = 40;
        const int filled = value * kWidth / 100;
        std::printf("\r%-13s [%s%s] %3d%%%s", stageText(p), std::string(static_cast<std::size_t>(filled), '#').c_str(),
                    std::string(static_cast<std::size_t>(kWidth - filled), '-').c_str(), value, tail);
        barShown_ = true;
        return;
    }
    // Plain lines: one per tenth reached, so a log stays short.
    const int tenth = value / 10;
    if (tenth == lastShown_) return;
    lastShown_ = tenth;
    std::printf("%s %d%%%s\n", stageText(p), tenth * 10, tail);
}

}  // namespace isp::cli
