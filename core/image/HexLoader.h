// Intel HEX reader: fills the image with the chip's fill value, then copies
// the data records of the file into it at their byte addresses.
//
// Reading rules:
// - Lines come from HexLineReader (260-byte reads, CR LF read as LF). A
//   piece without LF is ignored, except the last piece of the file: a last
//   line without LF is read as a record, so an end record there counts.
// - A line longer than one read (more than 258 characters before its LF) is
//   a fault, reported like a bad checksum at its line number: its first
//   piece is ignored like any piece without LF, and its last piece, which
//   starts in the middle of the record, is not taken for a record.
// - Types 00 (data), 01 (end of file), 02 (extended segment address: base =
//   segment x 16) and 04 (extended linear address) act; the most recent 02
//   or 04 record sets the base. 03, 05 and every other type are ignored.
// - Every parsed line's checksum is verified (HexRecord.h).
// - The end record is required: a file that ends without one was cut short
//   (a broken download) and is refused, never loaded in part. A last line
//   without LF that is not a good end record counts as cut short too.
// - Nothing may follow the end record, not even an empty line or a piece
//   without LF.
// - The line ":020000041FFFDC" (letter case ignored) opens a segment that
//   is not for the device (0x1FFF0000, far outside any image): the line
//   itself is not parsed, and the records after it are parsed but store
//   nothing, up to the next address record (02 or 04), which sets the base
//   as usual, or the end record, which ends the file as usual.
// - Line numbers count only parsed lines (the segment's opening line is not
//   one).
// - A record whose line ends before the digits its LL calls for is a fault
//   of its own (ShortRecord), reported with its line number.
// - After the whole file has loaded, no byte other than the fill value may
//   lie where the chip's procedure reads nothing
//   (FirmwareImage::FindDataOutsideUse for image.chipId): such a file is
//   refused (OutsideChip), since the device would never get those bytes.
//   Fill values there are padding and are fine.
//
// Where the format leaves a case open, the file is refused rather than
// half used: an over-long line, a record whose LL needs more digits than a
// line holds, a data record that would reach past the 1 MiB image, and a
// read error fail the load. A refused load leaves the fill and the data stored so
// far in the image; it never writes outside it.
//
// Messages: the reader itself reports only the faults it finds inside the
// file, through `messages` with `caption`:
//   "The checksum in hex file is error!! Line number(%d)" (also for an
//   over-long line and a record too long for a line), kHexShortRecordMessage,
//   "Error : There is information after the end flag", and
//   kHexCutShortMessage. Every other
//   failure is silent; the caller reports it with its own words
//   (outsideChipMessage for OutsideChip).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/image/FirmwareImage.h"
#include "core/image/ImageMessages.h"

namespace isp {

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
        CutShort,       // message shown: the file ends without an end record
        ShortRecord,    // message shown: a line ends before the digits its LL calls for
        OutsideChip,    // silent: data where the chip reads none (outside)
    };
    Status status = Status::NoData;
    std::uint64_t storedBytes = 0;  // data bytes copied into the image (as far as loaded)
    int lineNumber = 0;             // parsed lines; on a parse fault, the number of the bad line
    std::uint64_t faultAddress = 0; // OutOfRange: image offset the record starts at
    FirmwareImage::DataOutsideUse outside;  // OutsideChip: where that data lies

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
