// ISP command frames: builds each request, sends it through the transport,
// waits the fixed time the boot loader needs, reads and checks the reply, and
// returns a command result (CommandResult.h): RETURN_OK, or what went wrong
// first. A command keeps no error of its own for later; the caller decides
// what a failure means.
//
// Two frame sizes: 8-byte frames (report length 8) and 64-byte frames
// (report length 64). Two 8-byte command sets: 0x0x, whose replies are read
// directly, and 0x2x, whose replies are fetched with the 0x2A poll. The
// 64-byte commands build their request in a persistent out buffer that is
// never cleared: bytes a command does not set keep what the previous 64-byte
// command left there, which the device sees.
//
// All waits go through the injected Clock: `delay(ms)` sleeps ms and then
// busy-waits ms; `spin(ms)` busy-waits ms.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/protocol/CommandResult.h"

namespace isp {

class Clock;
class HidTransport;

class ISP_Command {
public:
    ISP_Command(HidTransport& transport, Clock& clock);
    virtual ~ISP_Command() = default;

    std::uint16_t vid = 0x5EA1;
    std::uint16_t pid = 0x7300;
    int poll_count = 0;  // busy replies seen by the last 0x2A poll

    std::array<std::uint8_t, 64>& outBuffer() { return out_; }
    const std::array<std::uint8_t, 64>& inBuffer() const { return in_; }

    // --- waits -------------------------------------------------------------
    void delay(int ms);
    void spin(int ms);
    Clock& clock() const { return clock_; }

    // --- 8-byte commands, 0x0x set ---------------------------------------
    CommandResult getVersion(std::uint8_t version[4]);
    CommandResult comparePassword(const std::uint8_t password[4]);
    CommandResult setEncryption();
    CommandResult enableErase(std::uint16_t a, std::uint8_t b);
    CommandResult readEraseResult();
    CommandResult enableProgram(std::uint16_t a, std::uint16_t n);
    CommandResult getChecksum(std::uint16_t& checksum);
    CommandResult getAreaChecksum(std::uint16_t a, std::uint16_t& checksum);
    CommandResult returnUserMode();
    CommandResult setCodeOption(const std::uint8_t codeOption[8]);
    CommandResult getCodeOption(std::uint8_t codeOption[8]);
    CommandResult getCodeOption4(std::uint8_t codeOption[16]);

    // --- 8-byte commands, 0x2x set ---------------------------------------
    CommandResult poll(std::uint8_t reply[8]);
    CommandResult enterIspMode();
    CommandResult getVersion2x(std::uint8_t version[4]);
    CommandResult comparePassword2x(const std::uint8_t password[4]);
    CommandResult setEncryption2x();
    CommandResult enableErase2x(std::uint16_t a, std::uint8_t b);
    CommandResult readEraseResult2x();
    CommandResult enableProgram2x(std::uint16_t n);
    CommandResult getChecksum2x(std::uint16_t& checksum);
    CommandResult returnUserMode2x();
    CommandResult setCodeOption2x(const std::uint8_t codeOption[8]);
    CommandResult getCodeOption2x(std::uint8_t codeOption[8]);

    // --- 64-byte commands --------------------------------------------------
    CommandResult getVersion64(std::uint8_t word0[4], std::uint8_t word1[4]);
    CommandResult codeOptionErase64();
    CommandResult setEncryption64(const std::uint8_t params[4]);
    CommandResult setEncryption64Long(const std::uint8_t params[32]);
    CommandResult enableErase64(std::uint16_t x, std::uint16_t y);
    CommandResult enableProgram64(std::uint16_t n);
    CommandResult getCodeOption64(std::uint8_t codeOption[32]);
    CommandResult checkData64(std::uint32_t& value);

    // --- raw data transfers (no framing) ---------------------------------
    bool writeRaw8(const std::uint8_t* data);
    bool writeRaw64(const std::uint8_t* data);
    bool readRaw8(std::uint8_t* data);
    bool readRaw64(std::uint8_t* data);

    // User-mode command: makes a device running its normal firmware restart
    // into the boot loader. `bootCommand` of exactly 16 hex digits replaces
    // the default 8 bytes; any other text (empty, another length, a non-hex
    // digit) keeps the default.
    bool enter_boot(std::uint16_t vid, std::uint16_t pid, int chipRow, std::string_view bootCommand);
    // The 8 bytes enter_boot sends.
    static std::array<std::uint8_t, 8> bootCommandBytes(int chipRow, std::string_view bootCommand);

private:
    bool write8(const std::uint8_t* frame);
    bool read8(std::uint8_t* frame);
    bool write64(const std::uint8_t* frame);
    bool read64(std::uint8_t* frame);
    // Write an 8-byte request, optionally delay, read the reply, check header
    // and (optionally) the acknowledge status.
    CommandResult exchange8(std::uint8_t request[8], std::uint8_t reply[8], int delayMs, bool checkAck);
    CommandResult exchange2x(std::uint8_t request[8], std::uint8_t reply[8], int delayMs, bool checkAck);
    CommandResult checksumReply(const std::uint8_t request[8], const std::uint8_t reply[8], std::uint16_t& checksum);

    HidTransport& transport_;
    Clock& clock_;
    std::array<std::uint8_t, 64> out_{};
    std::array<std::uint8_t, 64> in_{};
};

}  // namespace isp
