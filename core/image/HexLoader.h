// Intel HEX reader: fills the image with the chip's fill value, then copies
// the data records of the file into it at their byte addresses.
//
// Reading rules (the format as this updater has always read it):
// - Lines come from HexLineReader (260-byte reads, CR LF read as LF). A
//   piece without LF is ignored; so is the missing end record of a file whose
//   last line has no LF.
// - A line longer than one read (more than 258 characters before its LF) is
//   a fault, reported like a bad checksum at its line number: its first
//   piece is ignored like any piece without LF, and its last piece, which
//   starts in the middle of the record, is not taken for a record.
// - Only types 00 (data), 01 (end of file) and 04 (extended linear address)
//   act; 02, 03, 05 and every other type are ignored, so an extended segment
//   address does not move the data.
// - Every parsed line's checksum is verified (HexRecord.h).
// - Nothing may follow the end record, not even an empty line or a piece
//   without LF.
// - The line ":020000041FFFDC" (letter case ignored) and the line after it,
//   whatever that holds, are skipped without being parsed.
// - Line numbers count only parsed lines.
//
// Where the updater has no rule of its own, the file is refused rather than
// half used: an over-long line, a record whose LL needs more digits than a
// line holds, a data record that would reach past the 1 MiB image, and a
// read error fail the load. A refused load leaves the fill and the data stored so
// far in the image; it never writes outside it.
//
// Messages: the reader itself reports only the faults it finds inside the
// file, through `messages` with `caption`:
//   "The checksum in hex file is error!! Line number(%d)" (also for an
//   over-long line and a record too long for a line), and "Error : There is information after the end
//   flag". Every other failure is silent; the caller reports it with its own
//   format message.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/image/ImageMessages.h"

namespace isp {

class FirmwareImage;
class MessageSink;

struct HexLoadResult {
    enum class Status {
        Loaded,         // at least one data byte stored, no fault
        CannotOpen,     // silent
        NotAFile,       // silent: a folder, a device (/dev/zero would never end), a FIFO
        ReadError,      // silent: the file could not be read to its end
        ChecksumFault,  // message shown; over-long lines and records count here
        DataAfterEnd,   // message shown
        OutOfRange,     // silent: a data record reaches past the image
        NoData,         // silent: no data byte in the whole file
    };
    Status status = Status::NoData;
    std::uint64_t storedBytes = 0;  // data bytes copied into the image (as far as loaded)
    int lineNumber = 0;             // parsed lines; on a parse fault, the number of the bad line
    std::uint64_t faultAddress = 0; // OutOfRange: image offset the record starts at

    explicit operator bool() const { return status == Status::Loaded; }
};

// The reader with the details of its outcome. The fill uses image.chipId,
// which the caller sets first. Neither image.checksum nor image.ready is
// touched: after a successful load the caller sets them (ImageChecksum).
HexLoadResult ReadHexFile(FirmwareImage& image, const std::filesystem::path& path, MessageSink& messages,
                          std::string_view caption = kDefaultApplicationTitle);

// 0 on any failure (including a file with no data byte); otherwise non-zero
// (the number of data bytes stored, at most 0xFFFFFFFF).
std::uint32_t LoadHexFile(FirmwareImage& image, const std::filesystem::path& path, MessageSink& messages,
                          std::string_view caption = kDefaultApplicationTitle);

}  // namespace isp
