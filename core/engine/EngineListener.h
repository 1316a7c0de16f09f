// What the update engine tells the one who started a run: log lines, stage
// changes, progress, failure numbers and, last, the result.
//
// The notification kinds keep the names and numbers of the window messages
// the window maps them onto. Delivery:
//   - WM_ISP_LOG, WM_ISP_STAGE, WM_ISP_PROGRESS, WM_ISP_ERROR are synchronous:
//     the worker thread calls `notify` and waits for it to return. A window
//     forwards them with a blocking queued call; `text` is valid only during
//     the call.
//   - WM_ISP_DONE is the last notification of every run, exactly once, also
//     when the first step fails. The engine touches neither the job nor its
//     own state after it, so a window may queue it and handle it later
//     (asynchronously). A listener must not wait for the worker thread to
//     end from inside `notify` (the worker is the caller).
#pragma once

#include <string_view>

namespace isp {

enum IspMessage : unsigned {
    WM_ISP_DONE = 0x401,      // value: run result, 1 success, 0 failure
    WM_ISP_LOG = 0x405,       // text: one log line
    WM_ISP_STAGE = 0x406,     // value: 0 erase begins, 1 programming begins
    WM_ISP_PROGRESS = 0x407,  // value: progress 0..100
    WM_ISP_ERROR = 0x408,     // value: error number of a failure (report mode 2); 0 after a good kind 9 run
};

// The value of WM_ISP_STAGE.
enum class Stage : int {
    Erase = 0,    // the erase begins
    Program = 1,  // the data frames begin
};

struct EngineNotification {
    IspMessage kind;
    int value = 0;
    std::string_view text;  // WM_ISP_LOG only
};

class EngineListener {
public:
    virtual ~EngineListener() = default;

    virtual void notify(const EngineNotification& n) = 0;

    // Report mode 1 (any mode but 0 and 2): a failure text meant for the
    // program's standard output. The core never prints; the command-line tool
    // prints it, a window may drop it.
    virtual void reportText(std::string_view text) { (void)text; }
};

}  // namespace isp
