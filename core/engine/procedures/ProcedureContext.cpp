#include "core/engine/procedures/ProcedureContext.h"

#include "core/protocol/ISP_Command.h"
#include "core/engine/ISP_Engine.h"
#include "core/engine/ISP_Job.h"

namespace isp {

// Engine, job, command set and chip row are held by reference, so all must outlive the context.
ProcedureContext::ProcedureContext(ISP_Engine& e, const ISP_Job& j, const CommandSet& commands)
    : engine(e), job(j), cs(commands), row(e.chips().row(j.chip_row)) {}

ISP_Command& ProcedureContext::cmd() { return engine.command(); }

const std::uint8_t* ProcedureContext::image() const { return engine.image; }

void ProcedureContext::spin(int ms) {
    // Zero means no wait, as in the kind 9 settle times.
    if (ms > 0) engine.command().spin(ms);
}

void ProcedureContext::recordState(FailureState state) {
    if (cs.recordsFailureStates && state != FailureState::None) engine.recordFailure(state);
}

// Nothing is sent; a fixed failed result goes through check just for its logging.
void ProcedureContext::logRefusal(CommandName name) { (void)engine.check(RETURN_ACK_FAILED, name); }

StepResult ProcedureContext::fail(const Failure& failure, std::string_view detail) {
    engine.report(failure, detail);
    recordState(failure.state);
    return StepResult::Fail;
}

StepResult ProcedureContext::logAndFail(const Failure& failure) {
    engine.log(failure.text);
    return fail(failure);
}

bool ProcedureContext::stopping() {
    if (!engine.stopRequested()) return false;
    // Tested before the flag is set, so repeated polls log once.
    if (!engine.interrupted) engine.log(kStoppedText);
    engine.interrupted = true;
    return true;
}

StepResult ProcedureContext::succeed() {
    engine.log(texts::kVerifyOk);
    // The verify line is already logged here, yet a failed checked return still fails the run.
    if (cs.alwaysReturnsUserMode) {
        if (!engine.check(cs.returnUserMode(cmd()), cs.returnUserName))
            return fail(failures::kReturnUserModeFailed);
    } else if (engine.return_to_user_mode) {
        // The device restarts into its firmware; nothing to wait for or check.
        (void)cs.returnUserMode(cmd());
    }
    return StepResult::Success;
}

int runSteps(ProcedureContext& ctx, std::span<const Step> steps) {
    for (Step step : steps) {
        // A stop arriving during the final step goes unseen here, so its Success still returns 1.
        if (ctx.stopping()) return 0;
        switch (step(ctx)) {
            case StepResult::Next: break;
            case StepResult::Fail: return 0;
            case StepResult::Success: return 1;
        }
    }
    return 0;
}

bool imagePresent(ProcedureContext& ctx) {
    if (ctx.job.image.data() != nullptr && ctx.job.image.size() >= kJobImageBytes) return true;
    ctx.engine.log(texts::kNoImage);
    return false;
}

}  // namespace isp
