// Steps that rewrite the code option after the data: the kind 8 page rewrite
// (body K), the kind 10 area rewrite and the kind 11 32-byte code option.
#pragma once

#include "core/engine/procedures/ProcedureContext.h"

namespace isp::steps {

// --- body K (kind 8) -----------------------------------------------------------
// Chip erase and blank check, on the rows whose page rule erases the chip.
StepResult eraseChipByPageRule(ProcedureContext& ctx);
// Four code-option words into the context (kCodeOptionUpdateFailed).
StepResult readCodeOptionWordsForPage(ProcedureContext& ctx);
// Security bits of word byte 14 clear: nothing to rewrite, the run succeeds.
// Else log that the code option will be updated and go on. (Kind 10 too.)
StepResult securityGate(ProcedureContext& ctx);
// Whole-page rows: erase the page area and check it is blank.
StepResult erasePageArea(ProcedureContext& ctx);
// Page bytes 0x1F0..0x1FF from the device's code option and the image.
StepResult rebuildPage(ProcedureContext& ctx);
// The page's last frame, then (whole-page rows) the other 63 frames.
StepResult programPage(ProcedureContext& ctx);
// Area checksum against the bytes sent; success ends the run.
StepResult verifyPage(ProcedureContext& ctx);

// --- kind 10 ---------------------------------------------------------------------
// Four code-option words (kCodeOptionReadFailed).
StepResult readCodeOptionWordsForArea(ProcedureContext& ctx);
StepResult eraseCodeOptionArea(ProcedureContext& ctx);
// The 512-byte code-option area of the image with the device's code option
// patched in. Works on a copy: the caller's image is never written.
StepResult patchCodeOptionArea(ProcedureContext& ctx);
StepResult programCodeOptionArea(ProcedureContext& ctx);
StepResult verifyCodeOptionArea(ProcedureContext& ctx);

// --- kind 11 ---------------------------------------------------------------------
// Read the 32-byte code option, write the image's (with the settle wait the
// device needs when it turns bit 0 of byte 31 on), read it back and compare.
StepResult readCodeOption32(ProcedureContext& ctx);
StepResult writeCodeOption32(ProcedureContext& ctx);
StepResult verifyCodeOption32(ProcedureContext& ctx);

}  // namespace isp::steps
