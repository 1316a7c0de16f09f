// Whether the computer runs on mains power, from the kernel's power-supply
// class (/sys/class/power_supply). An updater may refuse to start on battery
// power, since an update cut off by a flat battery can leave a device
// without working firmware.
#pragma once

#include <filesystem>

namespace isp::session {

inline constexpr const char* kPowerSupplyRoot = "/sys/class/power_supply";

// On mains power when a supply of type "Mains" or "USB" (an adapter) is
// online, or when the system has no battery of its own at all (a desktop;
// also when the class cannot be read). Batteries of attached devices (scope
// "Device": a wireless mouse, a pen) do not count. `root` is the class
// folder, so tests can give a folder of their own.
bool onAcPower(const std::filesystem::path& root = kPowerSupplyRoot);

}  // namespace isp::session
