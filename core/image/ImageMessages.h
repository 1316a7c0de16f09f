// The fixed texts the firmware readers and their callers show the user, and
// the caption of the readers' message boxes. Kept in one place because the
// window, the command-line tool and the tests must all use them verbatim.
#pragma once

#include <string_view>

namespace isp {

// Caption of the readers' boxes when the caller gives no application title.
inline constexpr std::string_view kDefaultApplicationTitle = "isptool";
// Caption of the configured-firmware failure boxes.
inline constexpr std::string_view kErrorCaption = "Error";

// HEX reader, with the number of the parsed line (printf "%d").
inline constexpr const char* kHexChecksumMessage = "The checksum in hex file is error!! Line number(%d)";
inline constexpr std::string_view kHexAfterEndMessage = "Error : There is information after the end flag";

// Shown by the callers of ReadZT8Data when it returns false.
inline constexpr std::string_view kLoadZT8FailedMessage = "Load ZT8 File Failed!!";

}  // namespace isp
