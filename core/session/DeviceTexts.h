// What the window shows about the attached device: the device-version
// label, which tells in one line whether and how the device was found, and
// the revision text of the device-info fields. Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace isp::session {

// How the last device search ended, as the label shows it.
enum class DevicePresence {
    OwnFirmware,  // found under its own identity, running its firmware
    BootLoader,   // found under its chip's boot-loader identity
    None,         // not found
};

// "<name> : V<major>.<minor>" with the high byte of the HID version number in
// hex and the low byte in two hex digits (0x0102 -> "V1.02") when the device
// runs its own firmware; "<name> : NULL" for a boot loader, which reports no
// version of the product's firmware; "<name> :" without a device.
std::string deviceVersionLabel(std::string_view name, DevicePresence presence, std::uint16_t hidVersion = 0);

// The revision a user-mode firmware reports, as the device-info field shows
// it: "0x" and at least two upper-case hex digits (0x0007 -> "0x07",
// 0x1234 -> "0x1234").
std::string revisionText(std::uint16_t revision);

}  // namespace isp::session
