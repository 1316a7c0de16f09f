// How a run fails, as data: what the user is told (a report: number and
// text), under which caption, and which failure state the engine records.
// The procedures' failures are constants of this type (procedures/Failures.h);
// a step names the one that happened and the engine routes it by the report
// mode (ISP_Engine::report).
#pragma once

#include <string_view>

namespace isp {

// The engine's failure state: a code of what failed last, recorded beside the
// report and never cleared. Nothing in the updater acts on it; it is kept for
// whoever looks at an engine after a run. The values are fixed.
enum class FailureState : int {
    None = 0,                        // nothing recorded; as a failure's state: it records none
    BootCommand = 7,                 // the user-mode boot command could not be written (kind 9)
    GetVersion = 10,                 // the get-firmware-version command failed
    VersionNotForThisChip = 11,      // the device's version bytes do not name the chip row
    StampMismatch = 12,              // the image's version stamp differs from the device version
    VariantUnsupported = 13,         // the procedure does not handle the device's variant
    Password = 14,                   // the password command failed
    Encryption = 16,                 // the encryption command failed
    EraseCommand = 17,               // an erase command failed
    EraseResult = 18,                // the erase result was not acknowledged
    BlankCheck = 19,                 // a blank check failed
    ProgramCommand = 20,             // a program command failed
    DataFrame = 21,                  // a data frame could not be written
    CodeOption = 22,                 // reading or writing the code option (or, kind 9, the marking) failed
    CodeOptionReadBackDiffers = 23,  // the code option read back differs from the image; the run goes on
    CodeOptionLocked = 24,           // the security bits keep the code option; the run goes on
    VerifyRead = 25,                 // a checksum for the verify could not be read, or the check data step failed
    VerifyMismatch = 26,             // the device checksum differs from the image's
    CodeOptionErase = 29,            // the 64-byte code-option erase command failed
    ChipErase = 30,                  // the 64-byte chip erase command failed
    BlankCheck64 = 31,               // the 64-byte blank check failed
    SecurityWord = 32,               // the security word or the 32-byte code option could not be written
    RefusedInEntry = 34,             // a CS3 device, or writing the chosen level failed, before programming
    CodeOptionRead = 35,             // reading the code option failed (kinds 10, 11)
    CodeOptionAreaErase = 36,        // erasing the code-option area failed
    CodeOptionAreaChecksum = 37,     // the code-option area checksum could not be read
    CodeOptionAreaProgram = 38,      // the code-option area program command failed
    SecurityLevelChanged = 39,       // the device's security level differs from the chosen one
    CodeOptionVerify = 40,           // the code option read back differs from the image
};

// What the user is told about a failure: its number (the value of
// WM_ISP_ERROR in report mode 2) and its text. Each number has one text.
struct Report {
    int number;
    std::string_view text;
};

// One way a run fails. Several failures share a report and differ in caption
// or state; each names the situation it stands for.
struct Failure {
    std::string_view text;     // printed in report mode 1, shown in a box in mode 0
    std::string_view caption;  // the box's caption
    int number;                // WM_ISP_ERROR value in report mode 2
    FailureState state;        // recorded by the procedures that record states; None: nothing recorded
    std::string_view boxText;  // the box's text when it differs from `text`; empty otherwise

    constexpr Failure(Report report, std::string_view caption_, FailureState state_, std::string_view boxText_ = {})
        : text(report.text), caption(caption_), number(report.number), state(state_), boxText(boxText_) {}
};

// The WM_ISP_ERROR value a good kind 9 run sends in report mode 2.
inline constexpr int kGoodRunNumber = 0;

}  // namespace isp
