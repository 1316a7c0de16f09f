/*
 * Carries out the single steps a programming procedure is put together from, each working on the
 * shared context and returning whether the next may run. Where a command is sent, the engine's
 * check logs a bad result and the step then names the failure to report. Steps hand data on
 * through the context: readCodeOption fills the buffer that checkXtal compares, so it has to run
 * first. The begin steps announce a stage and reset the progress before the erase or the frames
 * move it.
 */
#include "core/engine/procedures/BodySteps.h"

#include <cstring>

#include "core/protocol/ISP_Command.h"
#include "core/engine/ISP_Engine.h"
#include "core/engine/ISP_Job.h"
#include "core/protocol/Protocol.h"
#include "core/image/Checksum.h"

namespace isp::steps {

using namespace texts;

namespace {

// Kind 6 frames: the device answers each with the first acknowledge byte in
// reply byte 4. Three reads without it (a failed read counts as one) give up.
bool frameAcknowledged(ProcedureContext& ctx) {
    constexpr auto kAckByte = static_cast<std::uint8_t>(protocol::kAck & 0xFF);
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Zeroed anew for each attempt, so bytes from an earlier reply are not tested again.
        std::uint8_t reply[8] = {};
        if (ctx.cmd().readRaw8(reply) && reply[4] == kAckByte) return true;
    }
    return false;
}

const std::uint8_t* imageCodeOption(ProcedureContext& ctx) { return ctx.image() + ctx.param().codeOptionOffset(); }

}  // namespace

StepResult takeImage(ProcedureContext& ctx) {
    // Tested before the pointer is taken, since later steps index the image by chip-table offsets
    // without range checks of their own.
    if (!imagePresent(ctx)) return StepResult::Fail;
    ctx.engine.image = ctx.job.image.data();
    return StepResult::Next;
}

StepResult comparePassword(ProcedureContext& ctx) {
    if (!ctx.engine.check(ctx.cs.comparePassword(ctx.cmd(), ctx.job.password.data()), ctx.cs.passwordName)) {
        ctx.engine.password_refused = true;
        return ctx.fail(failures::kPasswordRefused);
    }
    return StepResult::Next;
}

StepResult readCodeOption(ProcedureContext& ctx) {
    // A failed read may be ignored below, so the buffer must not keep bytes from before this step
    // for checkXtal to compare.
    ctx.codeOption.fill(0);
    const bool ok = ctx.engine.check(ctx.cs.getCodeOption(ctx.cmd(), ctx.codeOption.data()), ctx.cs.getCodeOptionName);
    if (!ok && ctx.cs.codeOptionReadMustWork) return ctx.fail(failures::kFirstCodeOptionReadFailed);
    return StepResult::Next;
}

StepResult checkXtal(ProcedureContext& ctx) {
    const auto mask = static_cast<std::uint8_t>(ctx.param().xtal_mask & 0xFF);
    // Bits outside the mask are ignored: with mask 0x10, a device byte of 0x5A and an image byte
    // of 0x1F agree, as both give 0x10.
    if ((ctx.codeOption[6] & mask) == (imageCodeOption(ctx)[6] & mask)) return StepResult::Next;
    return ctx.engine.ask(kXtalQuestion, kCaption) ? StepResult::Next : StepResult::Fail;
}

StepResult setEncryption(ProcedureContext& ctx) {
    if (!ctx.engine.check(ctx.cs.setEncryption(ctx.cmd()), ctx.cs.encryptionName))
        return ctx.fail(failures::kEncryptionFailed);
    return StepResult::Next;
}

StepResult beginErase(ProcedureContext& ctx) {
    ctx.engine.stage(Stage::Erase);
    ctx.engine.progress(0);
    return StepResult::Next;
}

StepResult eraseChip(ProcedureContext& ctx) {
    const ISP_ChipParam& p = ctx.param();
    if (!ctx.engine.check(ctx.cs.enableErase(ctx.cmd(), p.erase_start, static_cast<std::uint8_t>(p.erase_count & 0xFF)),
                          ctx.cs.eraseName))
        return ctx.fail(failures::kEraseCommandFailed);
    // The progress follows elapsed time, not the device: a step of 20 ms makes the 100 waits last
    // about 2 seconds, and only then is the erase result read.
    for (int i = 1; i <= 100; ++i) {
        ctx.engine.progress(i);
        ctx.spin(ctx.job.erase_step_ms);
        // The erase command has already been accepted here, so a stop does not leave the device as
        // it was.
        if (ctx.stopping()) return StepResult::Fail;
    }
    if (!ctx.engine.check(ctx.cs.readEraseResult(ctx.cmd()), ctx.cs.eraseName))
        return ctx.fail(failures::kEraseNotAcknowledged);
    ctx.engine.log(kChipEraseOk);
    return StepResult::Next;
}

StepResult blankCheck(ProcedureContext& ctx) {
    std::uint16_t sum = 0;
    if (!ctx.engine.check(ctx.cs.getChecksum(ctx.cmd(), sum), ctx.cs.checksumName))
        return ctx.fail(failures::kNotBlank);
    // The command itself succeeded, so check has logged nothing; a wrong sum needs its own log
    // line as well as the report.
    if (sum != ctx.param().blank_checksum) return ctx.logAndFail(failures::kNotBlank);
    ctx.engine.log(kBlankCheckOk);
    return StepResult::Next;
}

StepResult beginProgram(ProcedureContext& ctx) {
    ctx.engine.stage(Stage::Program);
    ctx.engine.progress(0);
    return StepResult::Next;
}

StepResult programFrames(ProcedureContext& ctx) {
    const FramePlan& plan = *ctx.frames;
    const int n = ctx.param().frame_count;
    if (!ctx.engine.check(ctx.cs.enableProgram(ctx.cmd(), plan.program_address, static_cast<std::uint16_t>(n)),
                          ctx.cs.programName))
        return ctx.fail(failures::kProgramCommandFailed);
    // The plan scales the job's wait: 2 ms with a factor of 8 makes 16 ms after each frame.
    const int programStepMs = ctx.job.program_step_ms * plan.spin_factor;
    for (int i = 0; i < n; ++i) {
        // Frames lie back to back in the image: with 64-byte frames, frame 3 starts 192 bytes
        // after first_offset.
        const std::uint8_t* data =
            ctx.image() + plan.first_offset + static_cast<std::size_t>(i) * static_cast<std::size_t>(plan.frame_bytes);
        // Every size other than 64 takes the 8-byte write, so a plan's frame_bytes has to be 64 or
        // 8.
        const bool written = plan.frame_bytes == 64 ? ctx.cmd().writeRaw64(data) : ctx.cmd().writeRaw8(data);
        if (!written) return ctx.logAndFail(failures::kDataFrameNotWritten);
        // Multiplying before dividing keeps the fraction from being cut to 0. With a span of 99
        // and 200 frames, the first frame gives 1 and the last 99 * 199 / 200 + 1 = 99.
        ctx.engine.progress(plan.progress_span * i / n + 1);
        ctx.spin(programStepMs);
        // The answer is read before the stop test, so a stop does not break off between a frame
        // and its acknowledge.
        if (ctx.cs.framesAcknowledged && !frameAcknowledged(ctx)) return ctx.fail(failures::kDataFrameNotAcknowledged);
        if (ctx.stopping()) return StepResult::Fail;
    }
    if (plan.progress_100_after) ctx.engine.progress(100);
    ctx.engine.log(kProgramOk);
    return StepResult::Next;
}

StepResult updateCodeOption(ProcedureContext& ctx) {
    if (!ctx.engine.check(ctx.cs.getCodeOption(ctx.cmd(), ctx.codeOption.data()), ctx.cs.getCodeOptionName))
        return ctx.fail(failures::kCodeOptionUpdateFailed);
    const std::uint16_t mask = ctx.param().security_mask;
    const std::uint16_t set = ctx.codeOption[6] & (mask & 0xFF);
    // All mask bits must be set in the device's byte: with mask 0x30, 0x3F allows the rewrite and
    // 0x1F does not. A mask of 0 always allows it; one with bits above the low byte never does.
    if (set != mask) {
        ctx.engine.log(kSecurityEnabled);
        ctx.recordState(FailureState::CodeOptionLocked);
        return StepResult::Next;
    }
    const std::uint8_t* wanted = imageCodeOption(ctx);
    if (!ctx.engine.check(ctx.cs.setCodeOption(ctx.cmd(), wanted), ctx.cs.setCodeOptionName))
        return ctx.fail(failures::kCodeOptionUpdateFailed);
    // Overwrites the buffer with what the device now holds, so the comparison catches a write that
    // was accepted but did not take effect.
    if (!ctx.engine.check(ctx.cs.getCodeOption(ctx.cmd(), ctx.codeOption.data()), ctx.cs.getCodeOptionName))
        return ctx.fail(failures::kCodeOptionUpdateFailed);
    if (std::memcmp(ctx.codeOption.data(), wanted, 8) != 0) {
        ctx.engine.log(kUpdateCodeOptionFailed);
        ctx.recordState(FailureState::CodeOptionReadBackDiffers);
    }
    return StepResult::Next;
}

StepResult verifyChecksum(ProcedureContext& ctx) {
    std::uint16_t sum = 0;
    if (!ctx.engine.check(ctx.cs.getChecksum(ctx.cmd(), sum), ctx.cs.checksumName))
        return ctx.fail(failures::kVerifyChecksumReadFailed);
    const auto length = static_cast<std::size_t>(ctx.param().checksum_length_bytes);
    // The image is summed from its first byte, so the row's checksum length has to cover the same
    // range the device sums.
    if (sum != ByteChecksum(ctx.image(), length)) return ctx.logAndFail(failures::kVerifyMismatch);
    return StepResult::Next;
}

StepResult finishVerified(ProcedureContext& ctx) { return ctx.succeed(); }

StepResult finishAt100(ProcedureContext& ctx) {
    // With a plan that leaves progress_100_after unset, the progress still stands at the last
    // frame's value, such as 99, until this call.
    ctx.engine.progress(100);
    return ctx.succeed();
}

}  // namespace isp::steps
