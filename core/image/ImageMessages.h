// The fixed texts the firmware readers and their callers show the user, and
// the caption of the readers' message boxes. Kept in one place because the
// window, the command-line tool and the tests must all use them verbatim.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/image/FirmwareImage.h"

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

// HEX reader: a record whose line ends before the digits its length byte
// calls for, with the line number, the digits needed and the digits the line
// holds (printf "%d", "%zu", "%zu").
inline constexpr const char* kHexShortRecordMessage =
    "The record on line %d of the hex file is cut short: its length byte calls for %zu digits, the line holds %zu";
// The same record damaged inside: a character that is no hexadecimal digit
// stands where its digits are, with the line number, the character's
// position on the line (1 = the first) and the digits its length byte calls
// for (printf "%d", "%zu", "%zu").
inline constexpr const char* kHexNotADigitMessage =
    "The record on line %d of the hex file is damaged: character %zu is not a hexadecimal digit, where its length "
    "byte calls for %zu digits";

// A HEX or BIN firmware with data where the chip reads none (see
// FirmwareImage::FindDataOutsideUse). On a chip programmed from one stretch
// from address 0 it names the last address holding data and the chip's
// size, e.g. "The firmware has data up to address 0x1FFFF, past the 32 KiB
// flash of ZT32A02 (addresses 0x0 to 0x7FFF)"; elsewhere it names the
// stretch and what the chip reads, e.g. "The firmware has data at addresses
// 0x3400 to 0x3FDF, where ZT8A29 takes none: it reads only 0x0 to 0x33FF
// (program), 0x3FE0 to 0x3FFF (code option) and 0x6808 to 0x680B (version
// stamp)".
std::string outsideChipMessage(const FirmwareImage::DataOutsideUse& data, int chipId, std::string_view chipName);

// A ZT8 file shorter than its chip's full file (a download cut short): the
// chip, the full size and the file's size (printf "%s", "%zu", "%zu").
inline constexpr const char* kZT8CutShortMessage =
    "The ZT8 file is cut short: a file for %s has %zu bytes, this one has %zu";

// Shown by the callers of ReadZT8Data when it returns false.
inline constexpr std::string_view kLoadZT8FailedMessage = "Load ZT8 File Failed!!";

}  // namespace isp
