#include "core/image/HexLoader.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/base/MessageSink.h"
#include "core/image/FirmwareFileOpen.h"
#include "core/image/FirmwareImage.h"
#include "core/image/HexCommonLine.h"
#include "core/image/HexLineReader.h"
#include "core/image/HexRecord.h"

namespace isp {

namespace {

// Lines skipped together with the line after them, compared without regard
// to letter case with the line as read (LF included). The one entry is an
// extended linear address for 0x1FFF0000, far outside any image.
constexpr std::string_view kSkippedLines[] = {":020000041FFFDC\n"};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

bool isSkippedLine(std::string_view line) {
    for (std::string_view entry : kSkippedLines) {
        if (equalsIgnoringCase(line, entry)) return true;
    }
    return false;
}

HexRecord longLineFault() {
    HexRecord record;
    record.status = HexParseStatus::TooLong;
    return record;
}

}  // namespace

HexLoadResult ReadHexFile(FirmwareImage& image, const std::filesystem::path& path, MessageSink& messages,
                          std::string_view caption) {
    using Status = HexLoadResult::Status;
    HexLoadResult result;
    image.FillImage(image.chipId);

    // Binary mode: the line reader does the CR LF translation itself, the
    // same on every platform.
    OpenedFirmwareFile opened = openFirmwareFile(path);
    if (!opened) {
        result.status = opened.notAFile ? Status::NotAFile : Status::CannotOpen;
        return result;
    }
    const FirmwareFileHandle file = std::move(opened.file);

    // The line reader reads in large blocks of its own; a stdio buffer
    // underneath would only copy every byte once more.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    const std::span<std::uint8_t> scratch = image.scratch();
    HexLineReader reader(file.get(), std::span<char>(reinterpret_cast<char*>(scratch.data()), scratch.size()));
    std::uint32_t base = 0;
    bool endSeen = false;
    // Inside the segment a skipped address line opened: records store nothing.
    bool skippingSegment = false;
    std::uint8_t* const bytes = image.data();
    std::string_view line;
    // The previous piece had no LF, so this one continues an over-long line.
    bool continuation = false;
    // A piece without LF, kept in case it is the file's last: a last line
    // without LF is read as a record (an end record there is common).
    std::string lastPiece;
    bool sawPiece = false;

    // One parsed line. False when the load stops (result.status is set).
    auto take = [&](const HexRecord& record) {
        if (record.status == HexParseStatus::Short) {
            char text[192];
            if (record.notADigit) {
                std::snprintf(text, sizeof text, kHexNotADigitMessage, result.lineNumber, record.digitsHeld + 2,
                              record.digitsNeeded);
            } else {
                std::snprintf(text, sizeof text, kHexShortRecordMessage, result.lineNumber, record.digitsNeeded,
                              record.digitsHeld);
            }
            messages.showMessage(text, caption);
            result.status = Status::ShortRecord;
            return false;
        }
        if (record.status != HexParseStatus::Ok) {
            char text[96];
            std::snprintf(text, sizeof text, kHexChecksumMessage, result.lineNumber);
            messages.showMessage(text, caption);
            result.status = Status::ChecksumFault;
            return false;
        }
        if (record.kind == HexRecordKind::EndOfFile) {
            endSeen = true;
        } else if (skippingSegment) {
            // Only an address record ends the segment (the parser has set the base).
            if (record.kind == HexRecordKind::ExtendedLinearAddress ||
                record.kind == HexRecordKind::ExtendedSegmentAddress) {
                skippingSegment = false;
            }
        } else if (record.kind == HexRecordKind::Data && record.count > 0) {
            // Checked in 64 bits, so a base near 4 GiB cannot wrap into the image.
            if (record.address + record.count > FirmwareImage::kSize) {
                result.status = Status::OutOfRange;
                result.faultAddress = record.address;
                return false;
            }
            // Sixteen data bytes a line is what most tools write: a copy of a
            // fixed size is two moves instead of a call.
            if (record.count == 16) {
                std::memcpy(bytes + record.address, record.data.data(), 16);
            } else {
                std::memcpy(bytes + record.address, record.data.data(), record.count);
            }
            result.storedBytes += record.count;
        }
        return true;
    };

    while (reader.next(line)) {
        sawPiece = true;
        lastPiece.clear();
        const bool hasLineFeed = line.back() == '\n';
        const bool tailOfLongLine = continuation;
        continuation = !hasLineFeed;
        if (endSeen) {
            messages.showMessage(kHexAfterEndMessage, caption);
            result.status = Status::DataAfterEnd;
            return result;
        }
        if (isSkippedLine(line)) {
            skippingSegment = true;
            continue;
        }
        if (!hasLineFeed) {
            if (!tailOfLongLine) lastPiece.assign(line);
            continue;
        }
        if (result.lineNumber < INT_MAX) ++result.lineNumber;

        // The common line, taken without building a record: the same checks
        // and the same store as take() makes for it. Anything else, a bad
        // checksum included, goes the general way.
        if (!tailOfLongLine && !skippingSegment && line.size() == hexline::kCommonLineSize) {
            std::uint8_t data[16];
            std::uint16_t field = 0;
            if (hexline::ReadCommonLine(line.data(), data, field) == hexline::CommonLine::Data) {
                const std::uint64_t address = std::uint64_t{base} + field;
                if (address + 16 > FirmwareImage::kSize) {
                    result.status = Status::OutOfRange;
                    result.faultAddress = address;
                    return result;
                }
                std::memcpy(bytes + address, data, 16);
                result.storedBytes += 16;
                continue;
            }
        }
        // The last piece of a line longer than one read is not a record: its
        // start was dropped with the first piece. Parsing it could accept it
        // (a lone LF is a good empty record) and lose the line's data while
        // the load reports success, so the line is a fault.
        if (!take(tailOfLongLine ? longLineFault() : ParseHexRecord(line, base))) return result;
    }

    if (reader.failed()) {
        result.status = Status::ReadError;
        return result;
    }
    if (!endSeen && !lastPiece.empty()) {
        // The last line has no LF. An end record there ends the file; anything
        // else is a line cut off in the middle, or a file without its end.
        std::uint32_t lastBase = base;
        const HexRecord record = ParseHexRecord(lastPiece, lastBase);
        if (record.status == HexParseStatus::Ok && record.kind == HexRecordKind::EndOfFile) {
            if (result.lineNumber < INT_MAX) ++result.lineNumber;
            endSeen = true;
        }
    }
    if (!endSeen && sawPiece) {
        char text[128];
        std::snprintf(text, sizeof text, kHexCutShortMessage, result.lineNumber);
        messages.showMessage(text, caption);
        result.status = Status::CutShort;
        return result;
    }
    if (result.storedBytes == 0) {
        result.status = Status::NoData;
        return result;
    }
    if (const auto outside = image.FindDataOutsideUse()) {
        result.status = Status::OutsideChip;
        result.outside = *outside;
        return result;
    }
    result.status = Status::Loaded;
    return result;
}

std::uint32_t LoadHexFile(FirmwareImage& image, const std::filesystem::path& path, MessageSink& messages,
                          std::string_view caption) {
    const HexLoadResult result = ReadHexFile(image, path, messages, caption);
    if (!result) return 0;
    return result.storedBytes > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(result.storedBytes);
}

}  // namespace isp
