// The update engine: runs one job's programming procedure against the device
// and tells a listener what happens.
//
// `run` looks up the procedure kind of the job's chip row, runs that
// procedure (kinds 0..11; kinds 2 and 5 share one; anything else runs nothing
// and fails), writes "Total Time = %.1f sec" to the transfer trace when one is
// open, and ends with exactly one WM_ISP_DONE notification.
//
// Failures are data (Failure.h, procedures/Failures.h). Each goes through
// `report`, routed by the report mode (see ReportMode), and the procedures
// that record failure states record its state. The X'tal question is asked
// through MessageSink::askYesNo in every mode; without a sink it is answered No.
//
// Threading: a run happens on one worker thread (see ISP_EngineWorker); the
// configuration fields are set before a run and the state fields are read
// after it, never while it runs. The engine keeps its own copy of the chip
// table; a run updates the four run-time fields of its row there.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/StopRequest.h"
#include "core/chips/ChipTable.h"
#include "core/engine/EngineListener.h"
#include "core/engine/Failure.h"
#include "core/engine/ISP_Job.h"
#include "core/protocol/ISP_Command.h"

namespace isp {

class Clock;
class HidTransport;
class MessageSink;

// Where a failure's report goes. The numbers are part of the engine's
// interface: 0 and 2 have routes of their own, any other value prints.
enum class ReportMode : int {
    MessageBox = 0,    // MessageSink::showMessage, without owner window; no sink: as Print
    Print = 1,         // the listener's reportText (the program's standard output)
    Notification = 2,  // WM_ISP_ERROR with the failure's number
};

class ISP_Engine {
public:
    ISP_Engine(HidTransport& transport, Clock& clock);
    ISP_Engine(const ISP_Engine&) = delete;
    ISP_Engine& operator=(const ISP_Engine&) = delete;

    void setListener(EngineListener* listener) { listener_ = listener; }  // null: notifications dropped
    void setMessageSink(MessageSink* sink) { sink_ = sink; }
    // Asked from outside (Ctrl-C), the run ends at its next step or frame
    // with the transfer in flight finished: failed, and `interrupted` set.
    // Null: never asked.
    void setStopRequest(const StopRequest* stop) { stop_ = stop; }
    bool stopRequested() const { return stop_ && stop_->requested(); }

    // --- configuration ------------------------------------------------------
    ReportMode report_mode = ReportMode::MessageBox;
    bool check_data_enabled = false;     // kind 9: run the check-data command first
    std::uint32_t check_data_value = 0;  // value the check-data command must return
    bool return_to_user_mode = true;     // after a good verify, send return-user-mode

    // --- state of the last run ------------------------------------------------
    std::array<std::uint8_t, 4> device_version{};  // get-firmware-version answer
    std::array<std::uint8_t, 4> second_version{};  // 64-byte answer's second word; bytes 2..3 security marking
    std::array<std::uint8_t, 4> image_stamp{};     // version stamp read from the image
    bool level_changed = true;                     // kind 9, row 13: the security level is to be rewritten
    const std::uint8_t* image = nullptr;           // the job's image, taken when a body starts
    int progress_value = 0;                        // last WM_ISP_PROGRESS value
    FailureState failure_state = FailureState::None;  // state of the last failure that records one; never cleared
    std::int64_t last_run_micros = 0;              // duration of the last run
    bool interrupted = false;                      // the last run ended on a stop request
    bool password_refused = false;                 // the last run ended on the device refusing the password

    // Runs the job; 1 success, 0 failure.
    std::uint8_t run(const ISP_Job& job);

    // --- operations of the procedures ------------------------------------------
    void log(std::string_view text);
    // Tells the failure by the report mode: its box text (or text) and caption
    // in a box, its number as WM_ISP_ERROR, or its text printed. Records no
    // state: that is the procedure's choice (recordFailure). A `detail`
    // (what this run found: addresses, values) follows the failure's own
    // text: on a line of its own in the box, printed as a second text; a
    // number carries none.
    void report(const Failure& failure, std::string_view detail = {});
    void stage(Stage stage);
    void progress(int v);
    // RETURN_OK -> true. Anything else logs "<prefix><command name> Failed!!" and gives false.
    bool check(CommandResult result, CommandName name);
    // Sends WM_ISP_ERROR regardless of the report mode (the caller decides).
    void error(int number);
    // Asks the X'tal question (or any Yes/No) in every report mode. No sink: No.
    bool ask(std::string_view text, std::string_view caption);
    void recordFailure(FailureState state) { failure_state = state; }

    ISP_Command& command() { return command_; }
    ChipTable& chips() { return chips_; }
    Clock& clock() { return clock_; }
    HidTransport& transport() { return transport_; }

private:
    void notify(IspMessage kind, int value, std::string_view text = {});

    HidTransport& transport_;
    Clock& clock_;
    ISP_Command command_;
    ChipTable chips_;
    EngineListener* listener_ = nullptr;
    MessageSink* sink_ = nullptr;
    const StopRequest* stop_ = nullptr;
};

// The log line of a run that ends on a stop request.
extern const std::string_view kStoppedText;

// "Total Time = 1.2 sec": a run's length in whole milliseconds, shown to a
// tenth of a second (1234 ms gives 1.2).
std::string totalTimeText(std::int64_t runMicros);

}  // namespace isp
