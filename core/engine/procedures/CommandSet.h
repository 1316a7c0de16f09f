// The commands an 8-byte procedure body sends, chosen once per procedure:
// the 0x0x set (replies read directly) or the 0x2x set of kind 6 (replies
// fetched by polling), with the command name each one's `check` logs and
// the few rules in which a kind 6 body differs from the others.
#pragma once

#include <cstdint>

#include "core/protocol/CommandResult.h"

namespace isp {

class ISP_Command;

struct CommandSet {
    CommandResult (*getVersion)(ISP_Command&, std::uint8_t version[4]);
    CommandResult (*comparePassword)(ISP_Command&, const std::uint8_t password[4]);
    CommandResult (*getCodeOption)(ISP_Command&, std::uint8_t codeOption[8]);
    CommandResult (*setEncryption)(ISP_Command&);
    CommandResult (*enableErase)(ISP_Command&, std::uint16_t a, std::uint8_t b);
    CommandResult (*readEraseResult)(ISP_Command&);
    CommandResult (*enableProgram)(ISP_Command&, std::uint16_t a, std::uint16_t n);
    CommandResult (*getChecksum)(ISP_Command&, std::uint16_t& checksum);
    CommandResult (*setCodeOption)(ISP_Command&, const std::uint8_t codeOption[8]);
    CommandResult (*returnUserMode)(ISP_Command&);

    // Command names for `check`.
    CommandName versionName, passwordName, getCodeOptionName, encryptionName, eraseName, programName, checksumName,
        setCodeOptionName, returnUserName;

    bool recordsFailureStates;     // kind 6 records none
    bool codeOptionReadMustWork;   // first code option read: kind 6 stops, the others log and go on
    bool framesAcknowledged;       // kind 6 reads an acknowledge after each data frame
    bool alwaysReturnsUserMode;    // kind 6 sends it after every good verify and checks it
};

// 0x0x set: kinds 0..5, 7, 8, 10, 11.
const CommandSet& commandSet0x();
// 0x2x set: kind 6.
const CommandSet& commandSet2x();

}  // namespace isp
