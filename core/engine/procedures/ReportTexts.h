// Texts, captions and numbers of the procedures' log lines and failure
// reports. The window and scripts match on them: change none.
#pragma once

#include <string_view>

namespace isp::texts {

inline constexpr std::string_view kCaption = "Error";
inline constexpr std::string_view kCaptionLower = "error";

inline constexpr std::string_view kBanner = "----VID: %.4X  PID: %.4X-----  No. %.3d";
inline constexpr std::string_view kKernelModeFailed = "Failed to return Kernel Mode!!";
inline constexpr std::string_view kBootModeFailed = "Return Boot Mode Failed!!";              // 3
inline constexpr std::string_view kHandshake = "Protocol Handshake Error!!";                  // 4
inline constexpr std::string_view kNotForThisChip = "Firmware Version is not for this chip!!";  // 5
inline constexpr std::string_view kCs3Refused = "Security = CS3, Unsupport  ISP Download !!";   // 6
inline constexpr std::string_view kLevelChanged =
    "Device security level has been changed, unsupport ISP Download !!";                        // 7
inline constexpr std::string_view kUnsupported = "Firmware Version does not match this chip !!";  // 8
inline constexpr std::string_view kCodeOptionErase = "Codeoption Erase Protocol Handshake Error!!";  // 9
inline constexpr std::string_view kCodeOptionEraseBox = " Codeoption Erase Protocol Handshake Error!!";
inline constexpr std::string_view kChipErase = "Chip Erase Protocol Handshake Error!!";       // 10
inline constexpr std::string_view kChipEraseBox = " Chip Erase Protocol Handshake Error!!";
inline constexpr std::string_view kBlankCheckFailed = "Blank Check Failed!!";                 // 11
inline constexpr std::string_view kProgramFailed = "Program Failed!!";                        // 12
inline constexpr std::string_view kVerifyFailed = "Data Verify Failed!!";                     // 13
inline constexpr std::string_view kCodeOptionProgramFailed = "Code Option Program Failed!!";  // 14
inline constexpr std::string_view kMismatch =
    "Firmware Version in ZT8 file does not match that of USB Device!";                          // 15
inline constexpr std::string_view kChipEraseFailed = "Chip Erase Failed!!";                   // 16
inline constexpr std::string_view kNoIspDevice = "No ISP device is found for ZT8A24!!";       // 17
inline constexpr std::string_view kTouchPanelNotFound = "Touch Panel Device is NOT found!!";  // 18
inline constexpr std::string_view kCodeOptionBlankFailed = "Code Option Blank Check Failed!!";  // 19
inline constexpr std::string_view kCodeOptionVerifyFailed = "Code Option Data Verify Failed!!";  // 20
inline constexpr std::string_view kGetCodeOptionFailed = "Get Code Option Fail!!";            // 21
inline constexpr std::string_view kCheckDataFailed = "Get Check Data Fail!!";                 // 22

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
