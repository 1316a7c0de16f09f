/*
 * Turns the outcome of a command into the single line of text that goes to the log.
 * commandFailureText joins a prefix chosen by the result, a name chosen by the command and a fixed
 * ending. Both choices use the enum's number as a table index after a range check, so table order
 * and enum values must change together. No state is kept between calls.
 */
#include "core/protocol/CommandResult.h"

namespace isp {

namespace {

// Some names end in a space, and "Enter ISP Mode (0x20) " therefore shows two
// spaces before " Failed!!": the lines are kept as people and scripts know them.
constexpr std::string_view kNames[kCommandNameCount] = {
    "Dummy",
    "Get Firmware Version (0x01)",
    "Compare ISP Password (0x02)",
    "Set Encryption Algorithm (0x03)",
    "Enable Erase (0x04)",
    "Enable Program (0x05)",
    "Get Check Sum (0x06)",
    "Return User Mode (0x07)",
    "Set Code Option (0x08)",
    "Get Code Option (0x09)",
    "FW Version is not for this chip. ",
    "This FW Version. is not supported. ",
    "FW Version in ZT8 does not match that of USB Device. ",
    "Enter ISP Mode (0x20) ",
    "Get Firmware Version (0x21)",
    "Compare ISP Password (0x22)",
    "Set Encryption Algorithm (0x23)",
    "Enable Erase (0x24)",
    "Enable Program (0x25)",
    "Get Check Sum (0x26)",
    "Return User Mode (0x27)",
    "Set Code Option (0x28)",
    "Get Code Option (0x29)",
    "Enable Check Data (0x2A)",
    "Check Data(0x0B)",
    "Check Data fail.",
};

constexpr std::string_view kPrefixes[6] = {
    "Command Out :", "Command In :", "Command Header :", "Command Sequence :", "Command Response :", "Command OK:",
};

}  // namespace

std::string_view commandName(CommandName name) {
    // A cast can put any int into the enum, so both ends are checked: 25 reads the last entry, 26
    // gives "Unknown".
    const int index = static_cast<int>(name);
    if (index < 0 || index >= kCommandNameCount) return "Unknown";
    return kNames[index];
}

std::string_view commandResultPrefix(CommandResult result) {
    const int index = static_cast<int>(result);
    if (index < RETURN_OUT_FAILED || index > RETURN_OK) return "Command Error :";
    return kPrefixes[index];
}

std::string commandFailureText(CommandResult result, CommandName name) {
    // RETURN_IN_FAILED with GetChecksum gives "Command In :Get Check Sum (0x06) Failed!!", with no
    // space after the colon.
    if (result == RETURN_OK) return {};
    std::string text(commandResultPrefix(result));
    text += commandName(name);
    text += " Failed!!";
    return text;
}

}  // namespace isp
