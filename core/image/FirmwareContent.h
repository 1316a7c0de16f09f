// What a firmware file holds, told from its first bytes rather than its
// name: a user hands over whatever the build produced, and a name can lie.
//
//   IntelHex  the first line is a HEX record: ':' and at least ten hex digits
//             up to the line end
//   ZT8       the 256-byte header's text (up to its first zero byte) is
//             printable and contains a model name of the chip table
//   Elf       starts with 0x7F 'E' 'L' 'F': a linker's output, not an image
//   SRecord   the first line is a Motorola S-record: 'S', a type digit, then
//             hex digits up to the line end
//   Unknown   anything else: raw bytes (BIN) as far as the file tells
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace isp {

enum class FirmwareContent { Unknown, IntelHex, ZT8, Elf, SRecord };

// Bytes of a file's start that classifyFirmwareContent looks at.
inline constexpr std::size_t kFirmwareContentProbeBytes = 512;

// Classifies `start`, the first bytes of a file (at most
// kFirmwareContentProbeBytes are read; fewer for a shorter file). `fileBytes`
// is the whole file's length: a ZT8 file has data after its header.
FirmwareContent classifyFirmwareContent(std::span<const std::uint8_t> start, std::uint64_t fileBytes);

// "Intel HEX", "ZT8", "ELF", "Motorola S-record", "raw binary".
const char* firmwareContentName(FirmwareContent content);

// For an ELF or S-record file: the command that turns `file` into an Intel
// HEX file `out`; empty for the other kinds.
std::string conversionCommand(FirmwareContent content, const std::string& file, const std::string& out);

}  // namespace isp
