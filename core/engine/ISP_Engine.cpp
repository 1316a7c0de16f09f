#include "core/engine/ISP_Engine.h"

#include <cstdio>
#include <exception>
#include <string>

#include "core/base/Clock.h"
#include "core/link/HidTransport.h"
#include "core/base/MessageSink.h"
#include "core/link/Trace.h"
#include "core/engine/procedures/Procedures.h"

namespace isp {

const std::string_view kStoppedText = "Stopped on request";

ISP_Engine::ISP_Engine(HidTransport& transport, Clock& clock)
    : transport_(transport), clock_(clock), command_(transport, clock) {}

std::uint8_t ISP_Engine::run(const ISP_Job& job) {
    const std::int64_t t0 = clock_.nowMicros();
    int result = 0;
    // Both flags describe one run only, so they are cleared before the stop test below can set the
    // first; failure_state keeps its old value.
    interrupted = false;
    password_refused = false;
    if (stopRequested()) {
        // Asked before anything was sent: the device is as it was.
        interrupted = true;
        log(kStoppedText);
    } else if (ChipTable::validRow(job.chip_row)) {
        // An invalid row or a kind without a procedure leaves result at 0 and logs nothing; the
        // caller learns of it through the done notification.
        if (Procedure procedure = procedureForKind(chips_.row(job.chip_row).procedure_kind)) {
            // Whatever a listener or sink throws must not cost the caller its
            // done notification; the run then counts as failed. The listener
            // that threw may throw again on the line that tells why.
            std::string why;
            try {
                result = procedure(*this, job);
            } catch (const std::exception& e) {
                why = std::string("Internal error: ") + e.what();
                result = 0;
            } catch (...) {
                why = "Internal error";
                result = 0;
            }
            if (!why.empty()) {
                try {
                    log(why);
                } catch (...) {
                }
            }
        }
    }
    // The duration is stored and traced before the done notification, because the engine's state
    // must not be touched after it. The local r is returned for the same reason.
    const std::int64_t t1 = clock_.nowMicros();
    last_run_micros = t1 - t0;

    if (Trace* trace = transport_.trace(); trace && trace->isOpen()) trace->comment(totalTimeText(last_run_micros));

    // Only an exact 1 counts as success; a procedure returning 2 would be announced as 0.
    const std::uint8_t r = result == 1 ? 1 : 0;
    notify(WM_ISP_DONE, r);
    return r;
}

void ISP_Engine::notify(IspMessage kind, int value, std::string_view text) {
    if (listener_) listener_->notify(EngineNotification{kind, value, text});
}

void ISP_Engine::log(std::string_view text) { notify(WM_ISP_LOG, 0, text); }

void ISP_Engine::report(const Failure& failure, std::string_view detail) {
    if (report_mode == ReportMode::MessageBox) {
        const std::string_view shown = failure.boxText.empty() ? failure.text : failure.boxText;
        if (sink_) {
            if (detail.empty()) {
                sink_->showMessage(shown, failure.caption);
            } else {
                sink_->showMessage(std::string(shown) + "\n" + std::string(detail), failure.caption);
            }
        } else if (listener_) {
            // No one to show a box: the text must still reach someone.
            listener_->reportText(failure.text);
            if (!detail.empty()) listener_->reportText(detail);
        }
    } else if (report_mode == ReportMode::Notification) {
        notify(WM_ISP_ERROR, failure.number);
    } else if (listener_) {
        listener_->reportText(failure.text);
        if (!detail.empty()) listener_->reportText(detail);
    }
}

void ISP_Engine::stage(Stage stage) { notify(WM_ISP_STAGE, static_cast<int>(stage)); }

void ISP_Engine::progress(int v) {
    // Stored even without a listener, so the value can be read after a run nobody watched.
    progress_value = v;
    notify(WM_ISP_PROGRESS, v);
}

// Only logs the bad result; choosing the failure to report is left to the calling step.
bool ISP_Engine::check(CommandResult result, CommandName name) {
    if (result == RETURN_OK) return true;
    log(commandFailureText(result, name));
    return false;
}

void ISP_Engine::error(int number) { notify(WM_ISP_ERROR, number); }

bool ISP_Engine::ask(std::string_view text, std::string_view caption) {
    return sink_ ? sink_->askYesNo(text, caption) : false;
}

std::string totalTimeText(std::int64_t runMicros) {
    char text[64];
    // The integer division drops what is below a millisecond, then the format rounds to a tenth:
    // 1960900 microseconds become 1960 ms, then 1.96, shown as 2.0.
    std::snprintf(text, sizeof text, "Total Time = %.1f sec", static_cast<double>(runMicros / 1000) / 1000.0);
    return text;
}

}  // namespace isp
