/*
 * Builds the udev rule text for one vendor and product id. The install command and the rules file
 * take the rule line and file name from the same two functions, so they agree.
 */
#include "core/link/AccessRule.h"

#include <cstdio>

namespace isp {

namespace {

// Pads with zeros to four digits: 0x41 gives "0041".
std::string hex4(std::uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", v);
    return text;
}

}  // namespace

std::string udevRuleLine(std::uint16_t vid, std::uint16_t pid) {
    return "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"" + hex4(vid) + "\", ATTRS{idProduct}==\"" + hex4(pid) +
           "\", TAG+=\"uaccess\"";
}

std::string udevRuleFileName(std::uint16_t vid, std::uint16_t pid) {
    return "60-isptool-" + hex4(vid) + "-" + hex4(pid) + ".rules";
}

// tee runs under sudo because a plain redirect would be opened by the user's own shell, without
// root.
std::string udevRuleInstallCommand(std::uint16_t vid, std::uint16_t pid) {
    // The rule holds double quotes and never a single one, so single quotes
    // carry it through the shell unchanged.
    return "echo '" + udevRuleLine(vid, pid) + "' | sudo tee /etc/udev/rules.d/" + udevRuleFileName(vid, pid) +
           " >/dev/null && sudo udevadm control --reload && sudo udevadm trigger --subsystem-match=hidraw";
}

// forWhat must be a single line, as it continues a comment line of the rules file.
std::string udevRuleFile(std::uint16_t vid, std::uint16_t pid, const std::string& forWhat) {
    return "# isptool: lets the user at the machine open the HID nodes of " + forWhat +
           "\n# without root.\n"
           "# Install (the name must sort before 73-seat-late.rules):\n"
           "#   sudo install -m 644 THIS-FILE /etc/udev/rules.d/" +
           udevRuleFileName(vid, pid) +
           "\n"
           "#   sudo udevadm control --reload && sudo udevadm trigger --subsystem-match=hidraw\n" +
           udevRuleLine(vid, pid) + "\n";
}

}  // namespace isp
