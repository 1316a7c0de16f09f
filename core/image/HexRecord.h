// One Intel HEX record as the updater parses it.
//
// The line is taken as read (LF included). Its first character is not
// examined (normally ":"). Every further character is one hexadecimal digit
// on its own, upper or lower case; a character that is not a hexadecimal
// digit counts as 0, and so do the digits a short line does not supply. A
// line holds at most 256 digits; characters after them are not read. Digit
// pairs form LL, AH, AL, TT, the LL data bytes and CC; the position of CC
// follows from LL, not from the length of the line. A record whose CC would
// lie past the 256 digits is refused (TooLong), never read past them, and so
// is one whose line holds fewer than the 10 + 2 x LL hexadecimal digits its
// LL calls for, because the line ends early or a character that is no digit
// stands among them (Short): its missing bytes would otherwise count as 0,
// and a damaged line that still sums right would program 0x00 in place of
// the file's byte. A line holding nothing but its LF is an empty data
// record, not a short one.
//
// Checksum rule: LL + AH + AL + TT + data bytes + CC == 0 (mod 256).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace isp {

enum class HexRecordKind : std::uint8_t {
    Data,                   // TT 00
    EndOfFile,              // TT 01
    ExtendedSegmentAddress,  // TT 02
    ExtendedLinearAddress,   // TT 04
    StartLinearAddress,      // TT 05
    Other,                   // 03 and every other type: no effect
};

enum class HexParseStatus : std::uint8_t {
    Ok,
    ChecksumFault,  // the bytes do not sum to 0
    TooLong,        // LL puts data or CC beyond the 256 digits a line may hold
    Short,          // the line ends before the digits LL calls for (digitsNeeded, digitsHeld)
};

struct HexRecord {
    static constexpr std::size_t kMaxDigits = 256;
    // 4 header bytes + LL data bytes + CC must fit in kMaxDigits digits.
    static constexpr std::size_t kMaxDataBytes = kMaxDigits / 2 - 5;  // 123

    HexParseStatus status = HexParseStatus::Ok;
    HexRecordKind kind = HexRecordKind::Other;
    std::uint8_t type = 0;       // TT as read
    std::uint16_t field = 0;     // AAAA as read
    std::uint64_t address = 0;   // Data: base + AAAA, not reduced to 32 bits
    std::size_t count = 0;       // Data: LL; 0 for every other kind
    std::size_t digitsNeeded = 0;  // Short: 10 + 2 x LL
    std::size_t digitsHeld = 0;    // Short: hex digits after the first character, before the first that is none
    bool notADigit = false;        // Short: a character that is no hex digit ends them, not the line's end
    // The first `count` bytes are valid; the rest is left unset, as zeroing it
    // for every line is a fair part of the cost of a load.
    std::array<std::uint8_t, kMaxDataBytes> data;
};

// Parses `line`. A good type 04 record sets `base` = (D0 * 256 + D1) * 65536
// + AAAA; a good type 02 record sets `base` = (D0 * 256 + D1) * 16, the
// segment as 8086 addressing and every common tool read it; nothing else
// changes it, so the most recent 02 or 04 record decides. A line holding only a LF is a data record
// of zero bytes with a correct checksum.
HexRecord ParseHexRecord(std::string_view line, std::uint32_t& base);

}  // namespace isp
