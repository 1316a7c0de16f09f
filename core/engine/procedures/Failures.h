// Every failure the procedures report: the reports by number, then one
// constant per situation in which a run ends with a report. A step names its
// failure (`return ctx.fail(failures::kEraseNotAcknowledged);`) and nothing
// else: text, caption, number and state travel together.
//
// The window and scripts match on the texts and numbers: change none. Where
// the same report comes with another caption or state, that is a situation
// of its own with its own name.
#pragma once

#include "core/engine/Failure.h"
#include "core/engine/procedures/ReportTexts.h"

namespace isp::reports {

inline constexpr Report kBootModeFailed{3, "Return Boot Mode Failed!!"};
inline constexpr Report kHandshake{4, "Protocol Handshake Error!!"};
inline constexpr Report kNotForThisChip{5, "Firmware Version is not for this chip!!"};
inline constexpr Report kCs3Refused{6, "Security = CS3, Unsupport  ISP Download !!"};
inline constexpr Report kLevelChanged{7, "Device security level has been changed, unsupport ISP Download !!"};
inline constexpr Report kUnsupported{8, "Firmware Version does not match this chip !!"};
inline constexpr Report kCodeOptionErase{9, "Codeoption Erase Protocol Handshake Error!!"};
inline constexpr Report kChipErase{10, "Chip Erase Protocol Handshake Error!!"};
inline constexpr Report kBlankCheckFailed{11, "Blank Check Failed!!"};
inline constexpr Report kProgramFailed{12, "Program Failed!!"};
inline constexpr Report kVerifyFailed{13, "Data Verify Failed!!"};
inline constexpr Report kCodeOptionProgramFailed{14, "Code Option Program Failed!!"};
inline constexpr Report kMismatch{15, "Firmware Version in ZT8 file does not match that of USB Device!"};
inline constexpr Report kChipEraseFailed{16, "Chip Erase Failed!!"};
inline constexpr Report kNoIspDevice{17, "No ISP device is found for ZT8A24!!"};
inline constexpr Report kTouchPanelNotFound{18, "Touch Panel Device is NOT found!!"};
inline constexpr Report kCodeOptionBlankFailed{19, "Code Option Blank Check Failed!!"};
inline constexpr Report kCodeOptionVerifyFailed{20, "Code Option Data Verify Failed!!"};
inline constexpr Report kGetCodeOptionFailed{21, "Get Code Option Fail!!"};
inline constexpr Report kCheckDataFailed{22, "Get Check Data Fail!!"};

// Every report, by number: where a WM_ISP_ERROR number is turned back into its text.
inline constexpr Report kAll[] = {
    kBootModeFailed, kHandshake, kNotForThisChip, kCs3Refused, kLevelChanged, kUnsupported, kCodeOptionErase,
    kChipErase, kBlankCheckFailed, kProgramFailed, kVerifyFailed, kCodeOptionProgramFailed, kMismatch,
    kChipEraseFailed, kNoIspDevice, kTouchPanelNotFound, kCodeOptionBlankFailed, kCodeOptionVerifyFailed,
    kGetCodeOptionFailed, kCheckDataFailed,
};

}  // namespace isp::reports

namespace isp::failures {

// --- entries ---------------------------------------------------------------------
// The user-mode boot command could not be written. Only kind 9 records a state.
inline constexpr Failure kBootCommandNotSent{reports::kBootModeFailed, texts::kCaption, FailureState::None};
inline constexpr Failure kBootCommandNotSentKind9{reports::kBootModeFailed, texts::kCaption, FailureState::BootCommand};
// Kind 6: a device found under the foreign PID without the boot loader's VID.
inline constexpr Failure kForeignDeviceKind6{reports::kNoIspDevice, texts::kCaptionLower, FailureState::None};
// Kind 6: the enter-ISP-mode command failed.
inline constexpr Failure kEnterIspModeFailed{reports::kTouchPanelNotFound, texts::kCaptionLower, FailureState::None};
inline constexpr Failure kGetVersionFailed{reports::kHandshake, texts::kCaption, FailureState::GetVersion};
// Version bytes 0 and 1 (kind 9: also 2 and 3) do not name the chip row.
inline constexpr Failure kVersionNotForThisChip{
    reports::kNotForThisChip, texts::kCaption, FailureState::VersionNotForThisChip};
// The device's variant (kind 9: version byte 2) is one the procedure does not program.
inline constexpr Failure kVariantUnsupported{
    reports::kUnsupported, texts::kCaptionLower, FailureState::VariantUnsupported};
inline constexpr Failure kStampMismatch{reports::kMismatch, texts::kCaption, FailureState::StampMismatch};
// Kind 9: the check-data command failed.
inline constexpr Failure kCheckDataCommandFailed{
    reports::kCheckDataFailed, texts::kCaptionLower, FailureState::VerifyRead};
// Kind 9: the device is at CS3 on a row that refuses it.
inline constexpr Failure kDeviceAtCs3{reports::kCs3Refused, texts::kCaptionLower, FailureState::RefusedInEntry};
// Kind 9, row 13: the device's level 1 or 2 is not the chosen level.
inline constexpr Failure kSecurityLevelChanged{
    reports::kLevelChanged, texts::kCaptionLower, FailureState::SecurityLevelChanged};
// Kind 9, row 14: the security word written in the entry.
inline constexpr Failure kMarkingInEntryFailed{
    reports::kCodeOptionProgramFailed, texts::kCaptionLower, FailureState::RefusedInEntry};

// --- 8-byte bodies (and the entries of kinds 10, 11) --------------------------------
inline constexpr Failure kPasswordRefused{reports::kHandshake, texts::kCaption, FailureState::Password};
// Kind 6: the first code-option read, which the other kinds log and ignore.
inline constexpr Failure kFirstCodeOptionReadFailed{reports::kHandshake, texts::kCaption, FailureState::None};
inline constexpr Failure kEncryptionFailed{reports::kHandshake, texts::kCaption, FailureState::Encryption};
// The chip erase command, and body K's page erase on row 8.
inline constexpr Failure kEraseCommandFailed{reports::kHandshake, texts::kCaption, FailureState::EraseCommand};
inline constexpr Failure kEraseNotAcknowledged{reports::kChipEraseFailed, texts::kCaption, FailureState::EraseResult};
// The checksum after the chip erase could not be read or is not the blank one.
inline constexpr Failure kNotBlank{reports::kBlankCheckFailed, texts::kCaption, FailureState::BlankCheck};
// The enable-program command before the data frames (all kinds).
inline constexpr Failure kProgramCommandFailed{reports::kProgramFailed, texts::kCaption, FailureState::ProgramCommand};
// A data frame could not be written (all kinds).
inline constexpr Failure kDataFrameNotWritten{reports::kProgramFailed, texts::kCaption, FailureState::DataFrame};
// Kind 6: three reads after a data frame without its acknowledge.
inline constexpr Failure kDataFrameNotAcknowledged{reports::kProgramFailed, texts::kCaption, FailureState::None};
// Reading or writing the 8-byte code option after the data frames (body F,
// P, B, X), and body K's four-word read.
inline constexpr Failure kCodeOptionUpdateFailed{reports::kProgramFailed, texts::kCaption, FailureState::CodeOption};
// The checksum for the verify could not be read (8-byte checksum command).
inline constexpr Failure kVerifyChecksumReadFailed{reports::kVerifyFailed, texts::kCaption, FailureState::VerifyRead};
// The device checksum differs from the image's (all kinds).
inline constexpr Failure kVerifyMismatch{reports::kVerifyFailed, texts::kCaption, FailureState::VerifyMismatch};
// Kind 6: the return to user mode after a good verify could not be sent.
inline constexpr Failure kReturnUserModeFailed{reports::kHandshake, texts::kCaption, FailureState::None};

// --- kind 9 body ----------------------------------------------------------------------
// Row 21 cannot be set to level 2.
inline constexpr Failure kSecurityLevelNotSettable{
    reports::kCodeOptionProgramFailed, texts::kCaptionLower, FailureState::SecurityWord};
// The box text starts with a space; the printed text does not.
inline constexpr Failure kCodeOptionEraseFailed{reports::kCodeOptionErase, texts::kCaptionLower,
                                                FailureState::CodeOptionErase,
                                                " Codeoption Erase Protocol Handshake Error!!"};
// Rows 17, 18, 20, 21, 22: the security word written right before the chip erase.
inline constexpr Failure kMarkingBeforeEraseFailed{
    reports::kCodeOptionProgramFailed, texts::kCaptionLower, FailureState::CodeOption};
inline constexpr Failure kChipEraseCommandFailed{reports::kChipErase, texts::kCaptionLower, FailureState::ChipErase,
                                                 " Chip Erase Protocol Handshake Error!!"};
// The reported checksum could not be read or is not the blank one.
inline constexpr Failure kNotBlankKind9{reports::kBlankCheckFailed, texts::kCaption, FailureState::BlankCheck64};
// Rows 9, 10, 11 and 13 (level changed): the security word written after a good verify.
inline constexpr Failure kMarkingAfterVerifyFailed{
    reports::kCodeOptionProgramFailed, texts::kCaptionLower, FailureState::SecurityWord};

// --- body K: the code-option page (kind 8) -----------------------------------------------
// The checksum of the erased page area could not be read (row 8).
inline constexpr Failure kPageBlankReadFailed{
    reports::kCodeOptionBlankFailed, texts::kCaptionLower, FailureState::BlankCheck};
// The erased page area is not blank (row 8).
inline constexpr Failure kPageNotBlank{reports::kCodeOptionBlankFailed, texts::kCaption, FailureState::BlankCheck};
// The enable-program command for the page's last frame.
inline constexpr Failure kPageLastFrameProgramFailed{
    reports::kCodeOptionProgramFailed, texts::kCaptionLower, FailureState::ProgramCommand};
// The enable-program command for the other 63 frames of the page (row 8).
inline constexpr Failure kPageRestProgramFailed{
    reports::kCodeOptionProgramFailed, texts::kCaption, FailureState::ProgramCommand};
// The page checksum for its verify could not be read.
inline constexpr Failure kPageVerifyReadFailed{
    reports::kCodeOptionBlankFailed, texts::kCaption, FailureState::VerifyRead};
inline constexpr Failure kPageVerifyMismatch{
    reports::kCodeOptionVerifyFailed, texts::kCaptionLower, FailureState::VerifyMismatch};

// --- kind 10: the code-option area; kind 11: the 32-byte code option -------------------
// Reading the code option before rewriting it (kinds 10 and 11), and kind
// 11's read-back.
inline constexpr Failure kCodeOptionReadFailed{
    reports::kGetCodeOptionFailed, texts::kCaptionLower, FailureState::CodeOptionRead};
inline constexpr Failure kAreaEraseCommandFailed{
    reports::kHandshake, texts::kCaption, FailureState::CodeOptionAreaErase};
// The area checksum could not be read, after the erase or for the verify.
inline constexpr Failure kAreaChecksumReadFailed{
    reports::kCodeOptionBlankFailed, texts::kCaptionLower, FailureState::CodeOptionAreaChecksum};
// The erased area is not blank; records no state.
inline constexpr Failure kAreaNotBlank{reports::kCodeOptionBlankFailed, texts::kCaption, FailureState::None};
inline constexpr Failure kAreaProgramCommandFailed{
    reports::kCodeOptionProgramFailed, texts::kCaptionLower, FailureState::CodeOptionAreaProgram};
// The area, or kind 11's 32-byte code option, reads back different from what was written.
inline constexpr Failure kCodeOptionVerifyMismatch{
    reports::kCodeOptionVerifyFailed, texts::kCaptionLower, FailureState::CodeOptionVerify};
// Kind 11: writing the 32-byte code option.
inline constexpr Failure kCodeOption32WriteFailed{
    reports::kCodeOptionProgramFailed, texts::kCaptionLower, FailureState::SecurityWord};

// Every failure above, in order.
inline constexpr const Failure* kAll[] = {
    &kBootCommandNotSent, &kBootCommandNotSentKind9, &kForeignDeviceKind6, &kEnterIspModeFailed, &kGetVersionFailed,
    &kVersionNotForThisChip, &kVariantUnsupported, &kStampMismatch, &kCheckDataCommandFailed, &kDeviceAtCs3,
    &kSecurityLevelChanged, &kMarkingInEntryFailed, &kPasswordRefused, &kFirstCodeOptionReadFailed,
    &kEncryptionFailed, &kEraseCommandFailed, &kEraseNotAcknowledged, &kNotBlank, &kProgramCommandFailed,
    &kDataFrameNotWritten, &kDataFrameNotAcknowledged, &kCodeOptionUpdateFailed, &kVerifyChecksumReadFailed,
    &kVerifyMismatch, &kReturnUserModeFailed, &kSecurityLevelNotSettable, &kCodeOptionEraseFailed,
    &kMarkingBeforeEraseFailed, &kChipEraseCommandFailed, &kNotBlankKind9, &kMarkingAfterVerifyFailed,
    &kPageBlankReadFailed, &kPageNotBlank, &kPageLastFrameProgramFailed, &kPageRestProgramFailed,
    &kPageVerifyReadFailed, &kPageVerifyMismatch, &kCodeOptionReadFailed, &kAreaEraseCommandFailed,
    &kAreaChecksumReadFailed, &kAreaNotBlank, &kAreaProgramCommandFailed, &kCodeOptionVerifyMismatch,
    &kCodeOption32WriteFailed,
};

}  // namespace isp::failures
