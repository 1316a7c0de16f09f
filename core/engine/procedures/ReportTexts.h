// Texts of the procedures' log lines, the X'tal question and the captions of
// their boxes. The failure reports themselves are in Failures.h. The window
// and scripts match on these texts: change none.
#pragma once

#include <string_view>

namespace isp::texts {

inline constexpr std::string_view kCaption = "Error";
inline constexpr std::string_view kCaptionLower = "error";

inline constexpr std::string_view kBanner = "----VID: %.4X  PID: %.4X-----  No. %.3d";
// Logged before the report when the user-mode boot command cannot be written.
inline constexpr std::string_view kKernelModeFailed = "Failed to return Kernel Mode!!";

inline constexpr std::string_view kXtalQuestion =
    "X'tal setting in code option does not match!! Do you want to continue?";

inline constexpr std::string_view kChipEraseOk = "Chip Erase OK!!";
inline constexpr std::string_view kBlankCheckOk = "Blank Check OK!!";
inline constexpr std::string_view kProgramOk = "Program OK!!";
inline constexpr std::string_view kVerifyOk = "Data Verify OK!!";
inline constexpr std::string_view kUpdateCodeOptionFailed = "Update Code Option failed!!";
inline constexpr std::string_view kSecurityEnabled = "Security bit is Enabled. Code Option can not be updated!!";
inline constexpr std::string_view kSecurityDisabled = "Security bit is disable. Code Option will be updated!!";
inline constexpr std::string_view kCodeOptionBlankOk = "Code Option Blank Check OK!!";
inline constexpr std::string_view kCodeOptionVerifyOk = "Code Option Data Verify OK!!";
// Not a report: logged when a run has no image to program.
inline constexpr std::string_view kNoImage = "No firmware image to program!!";

}  // namespace isp::texts
