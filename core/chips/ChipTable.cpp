/*
 * Holds the compiled-in chip data and answers lookups over it. The constant tables are linked by
 * index: a model name carries a row number, and a row carries the index of its first parameter
 * block and of its timing. The free functions read only these constants, while a ChipTable works
 * on its own copy of the rows. That copy starts at the base blocks, and applyDeviceVersion moves a
 * row to another block once the device has reported its version. The block pointers aim into the
 * constant table, so they stay valid when a ChipTable is copied.
 */
#include "core/chips/ChipTable.h"

#include <stdexcept>

namespace isp {
namespace {

// clang-format off
constexpr std::array<ISP_ChipParam, kParamBlockCount> kParams{{
//   family     stamp    image    cksum   coaddr  sec  k9area xtal  blank   erase  frames estart k9flag
    {"ZT8A00",  0x200C,  0x5100,  0x4000, 0x27FC, 0x42, 0x27FF, 0x30, 0xB0B0, 0x40,  0x7FE,  0, 0},
    {"ZT8A00",  0x200C,  0x5100,  0x3F00, 0x27FC, 0x42, 0x27FF, 0x30, 0xB1B0, 0x3F,  0x7DE,  0, 0},
    {"ZT8A30",  0xF8C,   0x2900,  0x1F00, 0x13FC, 0x2,  0,      0x30, 0xD21F, 0x1F,  0x3DE,  0, 0},
    {"ZT8A30",  0xF8C,   0x2900,  0x1E00, 0x13FC, 0x2,  0,      0x30, 0xD31F, 0x1E,  0x3BE,  0, 0},
    {"ZT8A31",  0x288C,  0x6100,  0x5000, 0x2FFC, 0x2,  0x2FFF, 0x30, 0xA138, 0x50,  0x9FE,  0, 0},
    {"ZT8A32",  0x200C,  0x5100,  0x3F00, 0x27FC, 0x42, 0x27FF, 0x30, 0xB1B0, 0x3F,  0x7DE,  0, 0},
    {"ZT8A33",  0xF8C,   0x2900,  0x1E00, 0x13FC, 0x2,  0,      0x30, 0xD31F, 0x1E,  0x3BE,  0, 0},
    {"ZT8A34",  0x288C,  0x6100,  0x5000, 0x2FFC, 0x2,  0x2FFF, 0x30, 0xA138, 0x50,  0x9FE,  0, 0},
    {"ZT8A24",  0x3A8C,  0x8100,  0x7400, 0x3FFC, 0x2,  0x3FFF, 0xE0, 0x8542, 0x74,  0xE7F,  0, 0},
    {"ZT8A25",  0xF8C,   0x2900,  0x1E00, 0x13FC, 0x2,  0,      0x30, 0xD31F, 0x1E,  0x3BE,  0, 0},
    {"ZT8A26",  0xD10,   0x2100,  0x1A00, 0xFFC,  0x2,  0,      0,    0xD69D, 0x0C,  0x33E,  0, 0},
    {"ZT8A26",  0xD10,   0x2100,  0x1A00, 0xFFC,  0x2,  0,      0,    0xD69D, 0x0C,  0x33E,  0, 0},
    {"ZT32A13", 0,       0x10000, 0x200,  0,      0,    2,      0,    0x8000, 0x40,  0x400,  0, 0},
    {"ZT32A14", 0,       0x8000,  0x100,  0,      0,    1,      0,    0xC000, 0x20,  0x200,  0, 0},
    {"ZT32A15", 0,       0x4000,  0x100,  0,      0,    1,      0,    0xE000, 0x10,  0x100,  0, 0},
    {"ZT8A36",  0x3C10,  0x8100,  0x7600, 0x3FFC, 0x2,  0x3FFF, 0x30, 0x7ACC, 0x3A,  0x1D8,  0, 0},
    {"ZT32A16", 0x7801,  0x7800,  0xF0,   0,      0,    0,      0,    0x8000, 0x1E0, 0x1E0,  0, 0},
    {"ZT32A17", 0,       0x10000, 0x200,  0,      0,    0,      0,    0x8000, 0x400, 0x400,  0, 0},
    {"ZT8A28",  0xD10,   0x2100,  0x1A00, 0xFFC,  0x2,  0,      0,    0xD69D, 0x0C,  0x33E,  0, 0},
    {"ZT8A29",  0x3404,  0x4000,  0x3400, 0x3FFB, 0x2,  0,      0,    0xD000, 0xD0,  0xD0,   0, 0},
    {"ZT32A06", 0xD10,   0x20000, 0x400,  0,      0,    0,      0,    0,      0x80,  0x800,  0, 0},
    {"ZT32A07", 0xD10,   0x40000, 0x800,  0,      0,    0,      0,    0,      0x100, 0x1000, 0, 0},
    {"ZTKA01",  0xD10,   0x2100,  0x1A00, 0xFFC,  0x2,  0,      0,    0xD69D, 0x0C,  0x33E,  0, 0},
    {"ZT32A08", 0xD10,   0x20000, 0x400,  0,      0,    0,      0,    0,      0x80,  0x800,  0, 0},
    {"ZT34A01", 0xD10,   0x7E000, 0xFC0,  0,      0,    1,      0,    0,      0x1F8, 0x1F80, 0, 1},
    {"ZT32A09", 0xD10,   0x10000, 0x200,  0,      0,    0,      0,    0x8000, 0x40,  0x400,  0, 0},
}};

// Chosen by a row's timing_index; each pair is the erase step, then the program step. Row 16 has
// index 6, so it gets 11 ms and 16 ms.
constexpr std::array<ISP_Timing, kTimingCount> kTimings{{
    {17, 1}, {50, 1}, {11, 1}, {30, 1}, {38, 1}, {11, 8}, {11, 16},
}};

constexpr ISP_ChipInfo makeRow(const char* family, int id, int kind, std::uint16_t pid, std::uint8_t v0,
                               std::uint8_t v1, std::uint8_t variant, std::uint8_t base, int timing,
                               int procedure, int report) {
    // `base` goes in twice: base_param_index stays fixed, while param_index starts there and moves
    // at run time. The starting block ignores `variant`: row 9 has variant 3 but begins at block
    // 12, its base.
    return ISP_ChipInfo{family, id,     kind,      kBootLoaderVid, pid,          v0,     v1,     0, variant, base,
                        base,   timing, procedure, report,         &kParams[base], nullptr};
}

// A row's position must equal its id, because row numbers index this array directly. The USB
// identity alone does not tell rows apart: rows 2 and 5 share pid 0x7500 and differ in v1 (3 and
// 6), rows 9 to 11 share pid and both version bytes and differ in variant, and rows 15 and 19
// agree in all of these.
constexpr std::array<ISP_ChipInfo, kChipRowCount> kRows{{
//           family     row kind  pid    v0    v1  variant base timing proc report
    makeRow("ZT8A00",   0,  0, 0x7300, 0x00, 0x01, 0,  0,  0, 0,  8),
    makeRow("ZT8A30",   1,  0, 0x7400, 0x00, 0x02, 0,  2,  2, 1,  8),
    makeRow("ZT8A31",   2,  0, 0x7500, 0x00, 0x03, 0,  4,  3, 2,  8),
    makeRow("ZT8A32",   3,  0, 0x7600, 0x00, 0x04, 0,  5,  0, 3,  8),
    makeRow("ZT8A33",   4,  0, 0x7700, 0x00, 0x05, 0,  6,  2, 4,  8),
    makeRow("ZT8A34",   5,  0, 0x7500, 0x00, 0x06, 0,  7,  3, 5,  8),
    makeRow("ZT8A35",   6,  0, 0x75F0, 0x00, 0x07, 0,  8,  4, 6,  8),
    makeRow("ZT8A25",   7,  0, 0x7700, 0x00, 0x08, 0,  9,  2, 7,  8),
    makeRow("ZT8A26",   8,  0, 0x7800, 0x00, 0x09, 0,  10, 2, 8,  8),
    makeRow("ZT32A13",  9,  1, 0x7900, 0x20, 0x01, 3,  12, 2, 9,  64),
    makeRow("ZT32A14",  10, 1, 0x7900, 0x20, 0x01, 2,  13, 2, 9,  64),
    makeRow("ZT32A15",  11, 1, 0x7900, 0x20, 0x01, 1,  14, 2, 9,  64),
    makeRow("ZT8A36",   12, 0, 0x7B00, 0x00, 0x0A, 0,  15, 0, 10, 64),
    makeRow("ZT32A16",  13, 1, 0x7010, 0x20, 0x02, 0,  16, 5, 9,  64),
    makeRow("ZT32A17",  14, 1, 0x7040, 0x20, 0x03, 0,  17, 5, 9,  64),
    makeRow("ZT8A28",   15, 0, 0x7050, 0x00, 0x0B, 0,  18, 2, 8,  8),
    makeRow("ZT8A29",   16, 2, 0x7110, 0x00, 0x0C, 0,  19, 6, 11, 64),
    makeRow("ZT32A06",  17, 1, 0x7120, 0x20, 0x04, 0,  20, 2, 9,  64),
    makeRow("ZT32A07",  18, 1, 0x7140, 0x20, 0x05, 0,  21, 2, 9,  64),
    makeRow("ZTKA01",   19, 0, 0x7050, 0x00, 0x0B, 0,  22, 2, 8,  8),
    makeRow("ZT32A08",  20, 1, 0x7160, 0x20, 0x06, 0,  23, 2, 9,  64),
    makeRow("ZT34A01",  21, 1, 0x7210, 0x20, 0x08, 0,  24, 5, 9,  64),
    makeRow("ZT32A09",  22, 1, 0x7220, 0x20, 0x09, 0,  25, 1, 9,  64),
}};

// The number is a position in kRows, and several names may share one. Order matters within a row:
// firstModelNameOfRow takes the earliest entry, so row 3 is reported as ZT8A13.
constexpr std::array<ISP_ChipName, kModelNameCount> kModelNames{{
    {0, "ZT8A01"},  {0, "ZT8A02"},  {0, "ZT8A03"},  {0, "ZT8A04"},   {0, "ZT8A05"},
    {0, "ZT8A06"},  {1, "ZT8A07"},  {1, "ZT8A08"},  {1, "ZT8A09"},   {2, "ZT8A10"},
    {2, "ZT8A11"},  {2, "ZT8A12"},  {3, "ZT8A13"},  {3, "ZT8A14"},   {3, "ZT8A15"},
    {3, "ZT8A16"},  {3, "ZT8A17"},  {3, "ZT8A18"},  {4, "ZT8A19"},   {4, "ZT8A20"},
    {4, "ZT8A21"},  {4, "ZT8A22"},  {5, "ZT8A23"},  {6, "ZT8A24"},   {7, "ZT8A25"},
    {8, "ZT8A26"},  {9, "ZT32A01"}, {10, "ZT32A02"}, {11, "ZT32A03"}, {12, "ZT8A27"},
    {13, "ZT32A04"}, {14, "ZT32A05"}, {15, "ZT8A28"}, {16, "ZT8A29"}, {17, "ZT32A06"},
    {18, "ZT32A07"}, {19, "ZTKA01"}, {20, "ZT32A08"}, {21, "ZT34A01"}, {22, "ZT32A09"},
}};
// clang-format on

}  // namespace

// These spans view static arrays, so a caller may keep them for the life of the program.
std::span<const ISP_ChipParam, kParamBlockCount> chipParams() { return kParams; }
std::span<const ISP_Timing, kTimingCount> chipTimings() { return kTimings; }
std::span<const ISP_ChipName, kModelNameCount> chipModelNames() { return kModelNames; }

const ISP_ChipInfo& initialChipRow(int row) {
    // Checked before the cast, since operator[] on the array does no range check of its own.
    if (!ChipTable::validRow(row)) throw std::out_of_range("chip row out of range");
    return kRows[static_cast<std::size_t>(row)];
}

std::optional<int> findChipByName(std::string_view name) {
    for (const auto& entry : kModelNames) {
        if (name == entry.name) return entry.id;
    }
    return std::nullopt;
}

int ChipIdByName(std::string_view name) { return findChipByName(name).value_or(0); }

const char* firstModelNameOfRow(int row) {
    for (const auto& entry : kModelNames) {
        if (entry.id == row) return entry.name;
    }
    return nullptr;
}

std::span<const ISP_ChipParam> rowParamBlocks(int row) {
    if (!ChipTable::validRow(row)) return {};
    const int base = kRows[static_cast<std::size_t>(row)].base_param_index;
    // The end is the smallest base above this row's own, found by scanning all rows, so it does
    // not depend on their order. Row 0 has base 0 and the next base is 2, giving blocks 0 and 1.
    // Row 22 has base 25 and none lies above it, so the end stays 26 and it gets one block.
    int end = kParamBlockCount;
    for (const auto& other : kRows) {
        if (other.base_param_index > base && other.base_param_index < end) end = other.base_param_index;
    }
    return std::span<const ISP_ChipParam>(kParams).subspan(static_cast<std::size_t>(base),
                                                           static_cast<std::size_t>(end - base));
}

// rows_ has no initialiser of its own; reset() gives it its first contents.
ChipTable::ChipTable() { reset(); }

void ChipTable::reset() {
    // Drops all run-time state at once: version2 returns to 0, variant and param_index to their
    // compiled-in values, and image to null.
    rows_ = kRows;
    for (auto& r : rows_) r.param = &kParams[r.base_param_index];
}

const ISP_Timing& ChipTable::timing(int r) const {
    // A negative `r` becomes a huge unsigned index inside row(), so at() throws std::out_of_range
    // for it just as for a row past the end.
    return kTimings.at(static_cast<std::size_t>(row(r).timing_index));
}

bool ChipTable::applyDeviceVersion(int r, std::uint8_t version2, std::uint8_t variant, std::uint8_t offset) {
    ISP_ChipInfo& info = row(r);
    // Counted from the fixed base, not from param_index, so repeated calls do not add up. The sum
    // is an int and cannot wrap at 255: row 0 with offset 1 selects block 1, while row 22 with
    // offset 1 gives 26 and is refused. The test comes before the first write, which is what
    // leaves the row unchanged on false.
    const int index = info.base_param_index + offset;
    if (index >= kParamBlockCount) return false;
    info.version2 = version2;
    info.variant = variant;
    info.param_index = static_cast<std::uint8_t>(index);
    info.param = &kParams[static_cast<std::size_t>(index)];
    return true;
}

}  // namespace isp
