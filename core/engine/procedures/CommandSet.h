// The commands an 8-byte procedure body sends, chosen once per procedure:
// the 0x0x set (replies read directly) or the 0x2x set of kind 6 (replies
// fetched by polling), with the command-name index each one's `check` logs
// and the few rules in which a kind 6 body differs from the others.
#pragma once

#include <cstdint>

namespace isp {

class ISP_Command;

struct CommandSet {
    int (*getVersion)(ISP_Command&, std::uint8_t version[4]);
    int (*comparePassword)(ISP_Command&, const std::uint8_t password[4]);
    int (*getCodeOption)(ISP_Command&, std::uint8_t codeOption[8]);
    int (*setEncryption)(ISP_Command&);
    int (*enableErase)(ISP_Command&, std::uint16_t a, std::uint8_t b);
    int (*readEraseResult)(ISP_Command&);
    int (*enableProgram)(ISP_Command&, std::uint16_t a, std::uint16_t n);
    int (*getChecksum)(ISP_Command&, std::uint16_t& checksum);
    int (*setCodeOption)(ISP_Command&, const std::uint8_t codeOption[8]);
    int (*returnUserMode)(ISP_Command&);

    // Command-name indices for `check`.
    int versionName, passwordName, getCodeOptionName, encryptionName, eraseName, programName, checksumName,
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
