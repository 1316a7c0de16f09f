/*
 * Shows the runs of several units at once by turning engine callbacks, messages and questions into
 * board lines, plain lines or JSON events. Each unit gets a listener and a sink that carry its
 * index and call back into the board, which takes the mutex, updates that unit's Line and prints.
 * The mutex is not recursive, so redraw and clearBoard don't lock and must be called with it held.
 * A unit has to be added before its index is used, because the lookups go through at(), which
 * throws for an unknown one.
 */
#include "apps/cli/GangProgress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "apps/cli/ExitCodes.h"
#include "apps/cli/Output.h"
#include "apps/cli/ProgressPrinter.h"
#include "core/base/Clock.h"
#include "core/engine/procedures/ReportTexts.h"

namespace isp::cli {

namespace {

// A unit before its first stage is waiting for its worker.
const char* stageText(int phase) { return cli::stageText(phase, "Waiting"); }

}  // namespace

class GangBoard::UnitListener final : public EngineListener {
public:
    UnitListener(GangBoard& board, std::size_t unit) : board_(board), unit_(unit) {}
    void notify(const EngineNotification& n) override {
        switch (n.kind) {
            // Any stage other than Erase counts as phase 2. Phase 3 is entered from the log text
            // below, not from a stage notification.
            case WM_ISP_STAGE: board_.stage(unit_, n.value == static_cast<int>(Stage::Erase) ? 1 : 2); break;
            case WM_ISP_PROGRESS: board_.progress(unit_, n.value); break;
            case WM_ISP_LOG:
                // The text is shown only for JSON or verbose output, but the match below moves the
                // phase on in every mode.
                if (output::json() || board_.verbose_) board_.unitText(unit_, n.text);
                if (n.text == texts::kProgramOk) board_.stage(unit_, 3);
                break;
            case WM_ISP_ERROR: break;  // the result comes with WM_ISP_DONE
            case WM_ISP_DONE: board_.ended(unit_, n.value == 1); break;
        }
    }
    void reportText(std::string_view text) override { board_.unitText(unit_, text); }

private:
    GangBoard& board_;
    std::size_t unit_;
};

// The X'tal question is never asked on the terminal with several units:
// --yes answers Yes for every unit, else it is No (that unit stops).
class GangBoard::UnitSink final : public MessageSink {
public:
    UnitSink(GangBoard& board, std::size_t unit) : board_(board), unit_(unit) {}
    void showMessage(std::string_view text, std::string_view) override { board_.unitText(unit_, text); }
    bool askYesNo(std::string_view text, std::string_view) override {
        board_.unitText(unit_, std::string(text) + (board_.yes_ ? " yes (--yes)" : " no (several units: --yes answers yes)"));
        return board_.yes_;
    }
    void note(std::string_view text) override { board_.unitText(unit_, "isptool-cli: " + toolWords(text)); }

private:
    GangBoard& board_;
    std::size_t unit_;
};

// JSON output turns terminal_ off even on a real terminal, so cursor sequences never mix with the
// events.
GangBoard::GangBoard(bool quiet, bool verbose, bool yes, Clock& clock)
    : quiet_(quiet),
      verbose_(verbose),
      yes_(yes),
      terminal_(isatty(STDOUT_FILENO) && !output::json()),
      clock_(clock),
      startMicros_(clock.nowMicros()) {}

// Defined here because the header only declares UnitListener and UnitSink, and unique_ptr needs
// the complete types to delete them.
GangBoard::~GangBoard() = default;

void GangBoard::addUnit(const std::string& path) {
    std::lock_guard lock(mutex_);
    const std::size_t index = lines_.size();
    Line line;
    line.path = path;
    lines_.push_back(std::move(line));
    // The listener and the sink keep the index, not a pointer to the Line, since a later push_back
    // may move the lines.
    listeners_.push_back(std::make_unique<UnitListener>(*this, index));
    sinks_.push_back(std::make_unique<UnitSink>(*this, index));
    if (terminal_ && !quiet_) redraw();
}

// The reference stays valid when more units are added: the vector may move its pointers, but not
// the objects they own.
EngineListener& GangBoard::listener(std::size_t unit) { return *listeners_.at(unit); }
MessageSink& GangBoard::messages(std::size_t unit) { return *sinks_.at(unit); }

// Until this is called with a positive count, the JSON events leave out the byte fields.
void GangBoard::setProgramBytes(std::size_t unit, std::int64_t bytes) {
    std::lock_guard lock(mutex_);
    lines_.at(unit).programBytes = bytes;
}

double GangBoard::elapsed() { return static_cast<double>(clock_.nowMicros() - startMicros_) / 1e6; }

// Moves the cursor up by the number of lines drawn and erases from there to the end of the screen.
// Zeroing drawn_ keeps a second call from climbing into the output above.
void GangBoard::clearBoard() {
    if (!terminal_ || drawn_ == 0) return;
    std::printf("\033[%dA\r\033[J", drawn_);
    drawn_ = 0;
}

void GangBoard::redraw() {
    clearBoard();
    for (const Line& line : lines_) {
        constexpr int kWidth = 30;
        // A unit without progress yet holds -1, which would give a negative bar length. 40 percent
        // fills 40 * 30 / 100 = 12 cells and leaves 18 dashes.
        const int percent = std::max(line.percent, 0);
        const int filled = percent * kWidth / 100;
        std::printf("%-16s %-13s [%s%s] %3d%%%s%s\n", line.path.c_str(), stageText(line.phase),
                    std::string(static_cast<std::size_t>(filled), '#').c_str(),
                    std::string(static_cast<std::size_t>(kWidth - filled), '-').c_str(), percent,
                    line.end.empty() ? "" : "  ", line.end.c_str());
    }
    drawn_ = static_cast<int>(lines_.size());
    std::fflush(stdout);
}

void GangBoard::stage(std::size_t unit, int phase) {
    std::lock_guard lock(mutex_);
    Line& line = lines_.at(unit);
    line.phase = phase;
    // Forgets the last value shown, so a new stage that starts at the same percentage still gets
    // its first progress line.
    line.lastShown = -1;
    if (output::json()) {
        JsonObject event;
        event.add("event", "stage").add("path", line.path).add("stage", stageKey(phase)).add("text", stageText(phase));
        if (phase == 2 && line.programBytes > 0) event.add("total_bytes", static_cast<long long>(line.programBytes));
        event.add("elapsed_s", elapsed());
        output::line(event);
        return;
    }
    if (quiet_) return;
    if (terminal_) {
        redraw();
    } else {
        std::printf("%s: %s\n", line.path.c_str(), stageText(phase));
        std::fflush(stdout);
    }
}

void GangBoard::progress(std::size_t unit, int percent) {
    std::lock_guard lock(mutex_);
    Line& line = lines_.at(unit);
    // Clamping keeps both bar lengths in redraw from going negative, which would become huge as
    // size_t.
    percent = std::clamp(percent, 0, 100);
    line.percent = percent;
    // Progress that arrives in phase 3 is still reported under phase 2, with its byte counts; the
    // Line itself stays in phase 3. With 65536 program bytes, 40 percent gives 26214 bytes done.
    const int phase = line.phase == 3 ? 2 : line.phase;
    const bool bytes = phase == 2 && line.programBytes > 0;
    const long long done = bytes ? line.programBytes * percent / 100 : 0;
    if (output::json()) {
        if (percent == line.lastShown) return;
        line.lastShown = percent;
        JsonObject event;
        event.add("event", "progress").add("path", line.path).add("stage", stageKey(phase)).add("percent", percent);
        if (bytes) event.add("bytes", done).add("total_bytes", static_cast<long long>(line.programBytes));
        event.add("elapsed_s", elapsed());
        output::line(event);
        return;
    }
    if (quiet_) return;
    if (terminal_) {
        if (percent == line.lastShown) return;
        line.lastShown = percent;
        redraw();
        return;
    }
    // Here lastShown holds tenths, while the branches above store percentages in it. 47 gives
    // tenth 4 and prints 40%, 49 then prints nothing, and a jump from 20 to 55 prints only 50%.
    const int tenth = percent / 10;
    if (tenth == line.lastShown) return;
    line.lastShown = tenth;
    std::printf("%s: %s %d%% %.1f s\n", line.path.c_str(), stageText(phase), tenth * 10, elapsed());
    std::fflush(stdout);
}

void GangBoard::ended(std::size_t unit, bool ok) {
    std::lock_guard lock(mutex_);
    Line& line = lines_.at(unit);
    // Only the terminal board shows this word; the other modes print nothing here.
    line.end = ok ? "done" : "failed";
    if (terminal_ && !quiet_) redraw();
}

void GangBoard::unitText(std::size_t unit, std::string_view text) {
    std::lock_guard lock(mutex_);
    const std::string& path = lines_.at(unit).path;
    if (output::json()) {
        output::line(JsonObject().add("event", "log").add("source", "engine").add("path", path).add("text", text));
    }
    clearBoard();
    // A string_view need not end in a null byte, so the length is passed along. With JSON output
    // the text goes to stderr as well as into the event.
    std::fprintf(stderr, "%s: %.*s\n", path.c_str(), static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
    if (terminal_ && !quiet_) redraw();
}

void GangBoard::say(std::string_view text) {
    std::lock_guard lock(mutex_);
    clearBoard();
    printErr(text);
    if (terminal_ && !quiet_) redraw();
}

void GangBoard::finish() {
    // With drawn_ at 0, a later clearBoard returns early and leaves the final lines alone.
    std::lock_guard lock(mutex_);
    // The lines stay on the screen as they are.
    drawn_ = 0;
    std::fflush(stdout);
}

}  // namespace isp::cli
