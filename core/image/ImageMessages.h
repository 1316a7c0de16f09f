// The fixed texts the firmware readers and their callers show the user, and
// the caption of the readers' message boxes. Kept in one place because the
// window, the command-line tool and the tests must all use them verbatim.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace isp {

// Caption of the readers' boxes when the caller gives no application title.
inline constexpr std::string_view kDefaultApplicationTitle = "isptool";
// Caption of the configured-firmware failure boxes.
inline constexpr std::string_view kErrorCaption = "Error";

// HEX reader, with the number of the parsed line (printf "%d").
inline constexpr const char* kHexChecksumMessage = "The checksum in hex file is error!! Line number(%d)";
inline constexpr std::string_view kHexAfterEndMessage = "Error : There is information after the end flag";
// HEX reader: the file ends without its end record (a download cut short),
// with the number of the last parsed line.
inline constexpr const char* kHexCutShortMessage =
    "The hex file is cut short: it ends after line %d without an end record";

// A HEX or BIN firmware with data past the chip's flash: names the last
// address holding data and the chip's size, e.g. "The firmware has data up
// to address 0x1FFFF, past the 32 KiB flash of ZT32A02 (addresses 0x0 to
// 0x7FFF)".
std::string pastChipMessage(std::uint64_t lastAddress, std::size_t chipBytes, std::string_view chipName);

// Shown by the callers of ReadZT8Data when it returns false.
inline constexpr std::string_view kLoadZT8FailedMessage = "Load ZT8 File Failed!!";

}  // namespace isp
