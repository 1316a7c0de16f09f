// The named steps of the full 8-byte body and the verify they all share.
// Bodies P, B, X, S and K and the kind 10 and 11 bodies reuse them; what
// differs between those comes from the context's command set, frame plan and
// row rules, not from branches here.
#pragma once

#include "core/engine/procedures/ProcedureContext.h"

namespace isp::steps {

// Engine image := job image. A missing or short image ends the run without a
// report.
StepResult takeImage(ProcedureContext& ctx);
// Compare password (kPasswordRefused).
StepResult comparePassword(ProcedureContext& ctx);
// First code-option read into the 2-word buffer. Its failure is logged and
// ignored, except with the 0x2x set, where it ends the run.
StepResult readCodeOption(ProcedureContext& ctx);
// Device and image disagree in the X'tal bits of code-option byte 6: ask the
// user whether to go on; No ends the run without a report.
StepResult checkXtal(ProcedureContext& ctx);
// Set encryption algorithm (kEncryptionFailed).
StepResult setEncryption(ProcedureContext& ctx);
// stage(Stage::Erase), progress(0).
StepResult beginErase(ProcedureContext& ctx);
// Enable erase (kEraseCommandFailed), 100 progress steps of the job's erase
// step time, erase result (kEraseNotAcknowledged).
StepResult eraseChip(ProcedureContext& ctx);
// Device checksum must be the block's blank checksum (kNotBlank).
StepResult blankCheck(ProcedureContext& ctx);
// stage(Stage::Program), progress(0).
StepResult beginProgram(ProcedureContext& ctx);
// Enable program (kProgramCommandFailed) and the data frames of the context's
// frame plan (kDataFrameNotWritten; kind 6: kDataFrameNotAcknowledged).
StepResult programFrames(ProcedureContext& ctx);
// Rewrite the 8-byte code option when its security bits allow it
// (kCodeOptionUpdateFailed). Security bits that keep it, or a code option
// that reads back different, record their state and go on.
StepResult updateCodeOption(ProcedureContext& ctx);
// Device checksum against ByteChecksum of the image's checksum length
// (kVerifyChecksumReadFailed, kVerifyMismatch); success goes on to the next
// step.
StepResult verifyChecksum(ProcedureContext& ctx);
// "Data Verify OK!!", return user mode, success.
StepResult finishVerified(ProcedureContext& ctx);
// progress(100), then as finishVerified.
StepResult finishAt100(ProcedureContext& ctx);

}  // namespace isp::steps
