// What a command returns, and the names its failure lines carry.
//
// Every ISP_Command method returns a CommandResult. The engine turns any
// result but RETURN_OK into one log line, "<prefix><command name> Failed!!",
// where the prefix comes from the result and the name from CommandName. The
// log lines are read by people and matched by scripts: their texts are fixed.
#pragma once

#include <string>
#include <string_view>

namespace isp {

// The names and values 0..5 are fixed (callers and log readers know them by
// these names), so the enum stays unscoped.
enum CommandResult : int {
    RETURN_OUT_FAILED = 0,       // writing the request failed
    RETURN_IN_FAILED = 1,        // reading the reply failed
    RETURN_HEADER_FAILED = 2,    // reply bytes 0..3 differ from the request header
    RETURN_SEQUENCE_FAILED = 3,  // no command returns it
    RETURN_ACK_FAILED = 4,       // reply status is not the acknowledge value
    RETURN_OK = 5,
};

// The name a failure line carries. Most name a command; VersionNotForThisChip,
// VersionNotSupported, StampMismatch and CheckDataFail name a check of the
// updater's own that it logs as if a command had failed. The values are the
// indices of the name table.
enum class CommandName : int {
    Dummy = 0,
    GetVersion = 1,  // 0x01; the 0x21 version read logs under it as well
    ComparePassword = 2,  // 0x02; the 64-byte code-option erase (same opcode) logs under it
    SetEncryption = 3,
    EnableErase = 4,
    EnableProgram = 5,
    GetChecksum = 6,
    ReturnUserMode = 7,
    SetCodeOption = 8,
    GetCodeOption = 9,
    VersionNotForThisChip = 10,
    VersionNotSupported = 11,
    StampMismatch = 12,
    EnterIspMode2x = 13,
    GetVersion2x = 14,  // no step logs under it
    ComparePassword2x = 15,
    SetEncryption2x = 16,
    EnableErase2x = 17,
    EnableProgram2x = 18,
    GetChecksum2x = 19,
    ReturnUserMode2x = 20,
    SetCodeOption2x = 21,
    GetCodeOption2x = 22,
    EnableCheckData = 23,  // no step logs under it
    CheckData = 24,
    CheckDataFail = 25,
};

inline constexpr int kCommandNameCount = 26;

// The text of `name` as it appears in log lines ("Get Check Sum (0x06)");
// "Unknown" for a value outside the table.
std::string_view commandName(CommandName name);
// The log prefix of `result` ("Command In :"); "Command Error :" for a value
// outside 0..5.
std::string_view commandResultPrefix(CommandResult result);
// Log line for a failed command: prefix of the result, the command name,
// " Failed!!". Empty for RETURN_OK.
std::string commandFailureText(CommandResult result, CommandName name);

}  // namespace isp
