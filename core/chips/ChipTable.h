// Chip table: everything the updater knows about a supported chip, as data.
//
// Three static tables (rows, parameter blocks, timings) and the list of model
// names a user or a settings file may pick. A `ChipTable` object is a mutable
// copy of the rows: a procedure writes four run-time fields of its row after
// the device has told its version (see `ChipTable::applyDeviceVersion`).
//
// Units are in the field names: `_words` are 16-bit word addresses of the
// 8-bit family (byte offset = 2 x value), `_bytes` are byte counts, `_ms` are
// milliseconds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace isp {

// Image kinds: how device addresses map onto the image and which checksum applies.
enum ImageKind : std::int32_t {
    kImageWords16 = 0,  // 8-bit family, 16-bit words (word address x 2 = byte offset)
    kImage32Bit = 1,    // 32-bit family
    kImageBytes = 2,    // byte-addressed 8-bit chip
};

// Flash geometry and check values of one chip variant.
struct ISP_ChipParam {
    const char* family;
    std::int32_t stamp_address_words;        // 4-byte version stamp in the image (see stampOffset)
    std::int32_t image_size_bytes;           // checksum display range; kind 10 uses it too
    std::int32_t checksum_length_bytes;      // image bytes summed for verify, from byte 0
    std::int32_t code_option_address_words;  // 8-byte code option in the image
    std::uint16_t security_mask;             // bits of code-option byte 6 that must be set to write it
    std::int32_t kind9_area;                 // kind 9: erase-step repetitions per progress step
    std::uint16_t xtal_mask;                 // low byte: oscillator bits of code-option byte 6
    std::uint16_t blank_checksum;            // checksum an erased chip reports
    std::uint16_t erase_count;               // parameter b of the erase command
    std::uint16_t frame_count;               // data frames to program
    std::uint16_t erase_start;               // parameter a of the erase command
    std::int32_t kind9_flag;                 // kind 9: 1 = paced frames (row 21)

    // Byte offset of the stamp in the image: twice its address on every
    // chip. On the byte-addressed chip that lies past its 16 KiB of flash,
    // so a firmware file for it carries the stamp there, outside what is
    // programmed (ImageUse.h).
    constexpr std::size_t stampOffset() const { return 2u * static_cast<std::uint32_t>(stamp_address_words); }
    constexpr std::size_t codeOptionOffset() const {
        return 2u * static_cast<std::uint32_t>(code_option_address_words);
    }
};

struct ISP_Timing {
    std::int32_t erase_step_ms;
    std::int32_t program_step_ms;
};


struct ISP_ChipInfo {
    const char* family;
    std::int32_t id;
    std::int32_t image_kind;
    std::uint16_t vid;   // boot-loader identity
    std::uint16_t pid;
    std::uint8_t version0;  // expected device version byte 0
    std::uint8_t version1;  // expected device version byte 1 (family number)
    std::uint8_t version2;  // run time: device version byte 2
    std::uint8_t variant;   // run time: device version byte 3
    std::uint8_t base_param_index;
    std::uint8_t param_index;  // run time: base + variant (kind 9: base + version byte 2)
    std::int32_t timing_index;
    std::int32_t procedure_kind;  // 0..11
    std::int32_t report_length;   // data bytes per feature report: 8 or 64
    const ISP_ChipParam* param;   // run time: block at param_index
    const std::uint8_t* image;    // image of the run, set at Start
};

struct ISP_ChipName {
    std::int32_t id;  // chip table row
    const char* name;
};

inline constexpr int kChipRowCount = 23;
inline constexpr int kParamBlockCount = 26;
inline constexpr int kTimingCount = 7;
inline constexpr int kModelNameCount = 40;
inline constexpr std::uint16_t kBootLoaderVid = 0x5EA1;

// The static tables, exactly as compiled in.
std::span<const ISP_ChipParam, kParamBlockCount> chipParams();
std::span<const ISP_Timing, kTimingCount> chipTimings();
std::span<const ISP_ChipName, kModelNameCount> chipModelNames();
// The row as compiled in (parameter block = its base block); `row` in 0..22,
// anything else throws std::out_of_range.
const ISP_ChipInfo& initialChipRow(int row);

// Row of the first model name that equals `name` exactly (letter case counts);
// 0 when none does, so an unknown name selects row 0.
int ChipIdByName(std::string_view name);
// The same lookup, but tells an unknown name apart from row 0.
std::optional<int> findChipByName(std::string_view name);
// First model name of a row (for messages); nullptr for a row out of range.
const char* firstModelNameOfRow(int row);
// The parameter blocks a device of `row` can select: from the row's base
// block up to the next row's base block (two blocks where a device's variant
// picks between them, one elsewhere). Empty for a row out of range.
std::span<const ISP_ChipParam> rowParamBlocks(int row);

class ChipTable {
public:
    ChipTable();

    static bool validRow(int row) { return row >= 0 && row < kChipRowCount; }

    const ISP_ChipInfo& row(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
    ISP_ChipInfo& row(int row) { return rows_.at(static_cast<std::size_t>(row)); }
    const ISP_Timing& timing(int row) const;

    // Run-time update after get-firmware-version: version byte 2 and variant from
    // the device, parameter block = base + `offset` (the variant on 8-byte
    // procedures, version byte 2 on kind 9). Returns false, changing nothing,
    // when that would index past the last parameter block: the device's variant
    // is then one this updater does not support.
    bool applyDeviceVersion(int row, std::uint8_t version2, std::uint8_t variant, std::uint8_t offset);

    void reset();

private:
    std::array<ISP_ChipInfo, kChipRowCount> rows_;
};

}  // namespace isp
