// One update job: everything a run needs, filled by the caller right before
// the run starts and read-only for the engine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/chips/ChipTable.h"

namespace isp {

// Bytes of the firmware image buffer a job hands to the engine (the whole
// 1 MiB image). The procedures read the stamp, the code option and the data
// frames at offsets the chip table gives, all inside this range; a shorter
// image is refused like a missing one, so no table value can make a run read
// past the caller's buffer.
inline constexpr std::size_t kJobImageBytes = 0x100000;

struct ISP_Job {
    std::int32_t chip_row = 0;          // chip table row, 0..22
    std::int32_t sequence_number = 0;   // shown in the banner log line; the caller counts runs if it wants
    std::int32_t erase_step_ms = 0;     // busy-wait per erase progress step
    std::int32_t program_step_ms = 0;   // busy-wait after each data frame
    std::span<const std::uint8_t> image;  // kJobImageBytes bytes; never written by the engine
    std::uint16_t vid = 0;              // identity under which the device was found
    std::uint16_t pid = 0;
    std::array<std::uint8_t, 4> password{};  // packed (see Password.h)
    std::int32_t security_level = 0;    // code security chosen by the user: 0 = CS0 .. 3 = CS3
    std::string boot_command;           // empty, or 16 hex digits replacing the user-mode boot command

    // Step times of the row's timing entry; rows outside the table keep them.
    void setStepTimesForRow() {
        if (!ChipTable::validRow(chip_row)) return;
        const ISP_Timing& t = chipTimings()[static_cast<std::size_t>(initialChipRow(chip_row).timing_index)];
        erase_step_ms = t.erase_step_ms;
        program_step_ms = t.program_step_ms;
    }
};

}  // namespace isp
