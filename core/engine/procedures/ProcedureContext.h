// What the steps of one procedure run share: the engine, the job, the chip
// row, the command set chosen for the procedure, the body's frame plan and
// per-row rules, and the buffers the steps fill.
//
// A body is a short array of steps run in order; a step either goes on, ends
// the run with a failure (it has reported it already) or ends it with success.
// A step that fails names its failure (Failures.h): `return ctx.fail(failures::kNotBlank);`.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/chips/ChipTable.h"
#include "core/engine/Failure.h"
#include "core/engine/procedures/CommandSet.h"
#include "core/engine/procedures/Failures.h"
#include "core/engine/procedures/ReportTexts.h"
#include "core/protocol/CommandResult.h"

namespace isp {

class ISP_Command;
class ISP_Engine;
struct ISP_Job;

enum class StepResult { Next, Fail, Success };

// How a body sends its data frames.
struct FramePlan {
    int frame_bytes;                // 8 or 64 image bytes per raw frame
    int first_offset;               // image offset of frame 0
    std::uint16_t program_address;  // parameter a of the enable-program command
    int progress_span;              // frame i reports progress span * i / N + 1
    int spin_factor;                // busy-wait after each frame: factor x the job's program step
    bool progress_100_after;        // progress(100) once the last frame is out
};

// Kind 8 bodies by row: what the code-option page rewrite does on the row.
struct CodeOptionPageRule {
    int row;
    bool erases_chip;         // steps erase/blank check run before programming (body S always does)
    bool writes_whole_page;   // erase the page area and write all 512 bytes, else only its last frame
    std::uint8_t or_1fb, and_1fb;  // page 0x1FB = (I[0x1FFB] | or) & (CO[11] | and)
    std::uint8_t or_1fe, and_1fe;  // page 0x1FE = (I[0x1FFE] | or) & (CO[14] | and)
};

struct Kind9Rule;

class ProcedureContext {
public:
    ProcedureContext(ISP_Engine& engine, const ISP_Job& job, const CommandSet& commands);

    ISP_Engine& engine;
    const ISP_Job& job;
    const CommandSet& cs;
    ISP_ChipInfo& row;
    const FramePlan* frames = nullptr;
    const CodeOptionPageRule* pageRule = nullptr;
    const Kind9Rule* kind9 = nullptr;

    std::array<std::uint8_t, 8> codeOption{};        // two words (get code option, 2 frames)
    std::array<std::uint8_t, 16> codeOptionWords{};  // four words (get code option, 4 frames)
    std::array<std::uint8_t, 32> codeOption32{};     // 64-byte get code option
    std::array<std::uint8_t, 512> page{};            // kind 8 page / kind 10 code-option area, as sent
    std::array<std::uint8_t, 64> reply{};            // raw 64-byte reads

    ISP_Command& cmd();
    const ISP_ChipParam& param() const { return *row.param; }
    // The run's image (kJobImageBytes bytes); valid once takeImage has run.
    const std::uint8_t* image() const;
    void spin(int ms);

    // `report` the failure and record its state (when the command set
    // records states and the failure has one); `detail` as ISP_Engine::report.
    StepResult fail(const Failure& failure, std::string_view detail = {});
    // The same, with the failure's text logged first.
    StepResult logAndFail(const Failure& failure);
    // Records `state` when the command set records states; None records nothing.
    void recordState(FailureState state);
    // Logs a check of the updater's own that refused the device the way a
    // command answered wrongly is logged: "Command Response :<name> Failed!!".
    void logRefusal(CommandName name);
    // True when the program asked the run to stop: the caller ends the run
    // there (StepResult::Fail, or 0) without a report of its own; the engine
    // is marked interrupted and the stop logged once.
    bool stopping();
    // "Data Verify OK!!", return user mode (by the engine's flag, or always
    // and checked on kind 6), success.
    StepResult succeed();
};

using Step = StepResult (*)(ProcedureContext&);

// Runs the steps in order until one fails or succeeds; 1 success, 0 failure.
// Running off the end is a failure (a body always ends in a success step).
int runSteps(ProcedureContext& ctx, std::span<const Step> steps);

// True when the job's image is there and long enough; logs kNoImage if not.
bool imagePresent(ProcedureContext& ctx);

}  // namespace isp
