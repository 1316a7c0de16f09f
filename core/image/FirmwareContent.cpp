/*
 * Tells the kind of a file by trying the ELF magic, then a first line that fits a HEX or S-record,
 * then a header with a known model name; what matches none of them is Unknown. Record checksums
 * and lines after the first are not checked, so a match tells the kind of file and not that it is
 * intact.
 */
#include "core/image/FirmwareContent.h"

#include <algorithm>
#include <string_view>

#include "core/base/HexDigits.h"
#include "core/chips/ChipTable.h"
#include "core/image/ZT8Reader.h"

namespace isp {

namespace {

// The first line of `start` without its line end; nullopt-like empty view
// when no line end is within the bytes looked at and the file goes on.
std::string_view firstLine(std::span<const std::uint8_t> start, bool wholeFile) {
    const auto* text = reinterpret_cast<const char*>(start.data());
    std::string_view all(text, start.size());
    std::size_t end = all.find('\n');
    if (end == std::string_view::npos) {
        // Without a line end the text counts as a line only if it is the whole file; otherwise the
        // line may be cut off, and the empty view fails both record tests.
        if (!wholeFile) return {};
        end = all.size();
    }
    std::string_view line = all.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

bool allHexDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return hex::digitValue(c) >= 0; });
}

bool isHexRecordLine(std::string_view line) {
    // Eleven characters are the colon and five bytes in hex: length, two address bytes, type and
    // checksum. The end record ":00000001FF" is exactly that long.
    return line.size() >= 11 && line[0] == ':' && allHexDigits(line.substr(1));
}

bool isSRecordLine(std::string_view line) {
    return line.size() >= 4 && line[0] == 'S' && line[1] >= '0' && line[1] <= '9' && allHexDigits(line.substr(2));
}

bool namesAModel(std::span<const std::uint8_t> start, std::uint64_t fileBytes) {
    if (fileBytes <= kZT8HeaderBytes || start.size() < kZT8HeaderBytes) return false;
    const auto* header = start.data();
    const auto* zero = std::find(header, header + kZT8HeaderBytes, std::uint8_t{0});
    // Header text is text: a binary image that happens to hold a model name
    // among its first bytes is no ZT8 file.
    const bool printable = std::all_of(header, zero, [](std::uint8_t b) {
        return b >= 0x20 || b == '\t' || b == '\r' || b == '\n';
    });
    // A header that starts with a zero byte has no text to search.
    if (!printable || zero == header) return false;
    for (const ISP_ChipName& model : chipModelNames()) {
        if (ZT8HeaderNamesChip(header, kZT8HeaderBytes, model.name)) return true;
    }
    return false;
}

}  // namespace

FirmwareContent classifyFirmwareContent(std::span<const std::uint8_t> start, std::uint64_t fileBytes) {
    start = start.first(std::min(start.size(), kFirmwareContentProbeBytes));
    if (start.size() >= 4 && start[0] == 0x7F && start[1] == 'E' && start[2] == 'L' && start[3] == 'F') {
        return FirmwareContent::Elf;
    }
    // Compared after the cut to 512 bytes: a 300-byte file is whole, a 600-byte one is not.
    const bool wholeFile = start.size() >= fileBytes;
    const std::string_view line = firstLine(start, wholeFile);
    if (isHexRecordLine(line)) return FirmwareContent::IntelHex;
    if (isSRecordLine(line)) return FirmwareContent::SRecord;
    if (namesAModel(start, fileBytes)) return FirmwareContent::ZT8;
    return FirmwareContent::Unknown;
}

const char* firmwareContentName(FirmwareContent content) {
    switch (content) {
        case FirmwareContent::IntelHex: return "Intel HEX";
        case FirmwareContent::ZT8: return "ZT8";
        case FirmwareContent::Elf: return "ELF";
        case FirmwareContent::SRecord: return "Motorola S-record";
        // Unknown shares the return below with a value outside the enumeration.
        case FirmwareContent::Unknown: break;
    }
    return "raw binary";
}

std::string conversionCommand(FirmwareContent content, const std::string& file, const std::string& out) {
    switch (content) {
        case FirmwareContent::Elf: return "objcopy -O ihex " + file + " " + out;
        case FirmwareContent::SRecord: return "srec_cat " + file + " -o " + out + " -intel";
        default: return {};
    }
}

}  // namespace isp
