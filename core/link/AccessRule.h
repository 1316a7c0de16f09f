// The udev rule that lets the user at the machine open a device's hidraw
// nodes without root. The permission message of the Linux backend and
// `isptool-pack build --udev-rule` write it the same way, so what a user is
// told to install is exactly what a product ships.
//
// The rule tags the nodes with "uaccess"; systemd-logind's seat rules
// (73-seat-late.rules) turn that tag into an ACL for the user with a local
// session. A rule file must therefore sort before 73: ours are named
// 60-isptool*.rules.
#pragma once

#include <cstdint>
#include <string>

namespace isp {

// SUBSYSTEM=="hidraw", ATTRS{idVendor}=="5ea1", ATTRS{idProduct}=="9413", TAG+="uaccess"
// (udev compares the sysfs attributes as lower-case, 4-digit hex text).
std::string udevRuleLine(std::uint16_t vid, std::uint16_t pid);

// "60-isptool-5ea1-9413.rules": a name of its own per device, so it neither
// replaces the packaged 60-isptool.rules nor another product's rule.
std::string udevRuleFileName(std::uint16_t vid, std::uint16_t pid);

// One shell line that writes the rule into /etc/udev/rules.d with sudo,
// reloads the rules and applies them to the hidraw nodes present, so the
// device need not be replugged.
std::string udevRuleInstallCommand(std::uint16_t vid, std::uint16_t pid);

// A whole rules file for one device: a comment saying what it is for, the
// rule line, a final newline.
std::string udevRuleFile(std::uint16_t vid, std::uint16_t pid, const std::string& forWhat);

}  // namespace isp
