// Where a session call stopped: the step and its error. A program turns
// the pair into its own words (a box, a line and an exit code) in one place.
#pragma once

#include <expected>

#include "core/base/Result.h"

namespace isp::session {

enum class Step {
    Product,        // opening the product embedded in this program
    Chip,           // the chip model name
    Password,       // the ISP password; the message is CheckPassword's own text
    BootCommand,    // the boot command text
    Identity,       // the VID and PID texts
    FirmwareType,   // telling the type of a firmware file
    Firmware,       // loading a firmware file
    Dump,           // writing the loaded image to a file
    Record,         // opening the production record for appending
    Devices,        // reaching the devices (the program's own part: a backend, a trace)
    Search,         // finding the device (FindTargetDevice)
    RollingCode,    // checking and stamping the rolling code
    DeviceVersion,  // choosing the firmware by the device version
    Worker,         // starting the worker thread
    Interrupted,    // the program asked to stop before the device was worked on
};

struct StepError {
    Step step = Step::Product;
    Error error;
    // The user has been told already, through the message sink (a reader's
    // own message): a program need not say more.
    bool told = false;
};

template <class T>
using StepResult = std::expected<T, StepError>;

inline std::unexpected<StepError> stopAt(Step step, Error error, bool told = false) {
    return std::unexpected(StepError{step, std::move(error), told});
}

}  // namespace isp::session
