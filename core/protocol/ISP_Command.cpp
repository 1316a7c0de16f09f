/*
 * Builds boot loader requests, exchanges them over the HID transport and checks replies in a fixed
 * order: transfer, header, then status where it is an acknowledge. Most 8-byte commands run
 * through exchange8 or exchange2x, which differ in fetching the reply directly or through poll.
 * The 8-byte erases are split into a send and a separate result read, which the caller must pair
 * in that order. The 64-byte commands read into in_ and mostly build in out_, so earlier commands
 * affect later frames, and one object cannot run two of them at once.
 */
#include "core/protocol/ISP_Command.h"

#include <cstring>

#include "core/base/Clock.h"
#include "core/base/HexDigits.h"
#include "core/link/HidTransport.h"
#include "core/protocol/Protocol.h"

namespace isp {

using namespace protocol;

namespace {

// Clears the whole frame before the header goes in, so parameter bytes a command leaves alone are
// sent as zero. Parameters must therefore be stored after this call.
void request8(std::uint8_t frame[8], std::uint8_t opcode, std::uint8_t sub = 0) {
    std::memset(frame, 0, 8);
    putHeader(frame, opcode, sub);
}

// Compares all four status bytes as one little-endian number, so it does not suit replies that
// carry data in part of the status.
bool isAck(const std::uint8_t* status) { return le32(status) == kAck; }

}  // namespace

ISP_Command::ISP_Command(HidTransport& transport, Clock& clock) : transport_(transport), clock_(clock) {}

void ISP_Command::delay(int ms) { clock_.delay(ms); }
void ISP_Command::spin(int ms) { clock_.spin(ms); }

// vid and pid are read at each transfer, so changing them between commands redirects the next one.
bool ISP_Command::write8(const std::uint8_t* frame) { return transport_.write(vid, pid, frame, 8); }
bool ISP_Command::read8(std::uint8_t* frame) { return transport_.read(vid, pid, frame, 8); }
bool ISP_Command::write64(const std::uint8_t* frame) { return transport_.write(vid, pid, frame, 64); }
bool ISP_Command::read64(std::uint8_t* frame) { return transport_.read(vid, pid, frame, 64); }

// No length is passed in, so the caller's buffer must hold the full 8 or 64 bytes.
bool ISP_Command::writeRaw8(const std::uint8_t* data) { return write8(data); }
bool ISP_Command::writeRaw64(const std::uint8_t* data) { return write64(data); }
bool ISP_Command::readRaw8(std::uint8_t* data) { return read8(data); }
bool ISP_Command::readRaw64(std::uint8_t* data) { return read64(data); }

CommandResult ISP_Command::exchange8(std::uint8_t request[8], std::uint8_t reply[8], int delayMs, bool checkAck) {
    if (!write8(request)) return RETURN_OUT_FAILED;
    if (delayMs > 0) delay(delayMs);
    // Callers pass an uninitialised array; clearing it gives the checks below defined bytes even
    // if a read fills only part of it.
    std::memset(reply, 0, 8);
    if (!read8(reply)) return RETURN_IN_FAILED;
    // Checked before the status, so a late reply to another command counts as a header failure
    // even when its status is an acknowledge.
    if (!sameHeader(reply, request)) return RETURN_HEADER_FAILED;
    if (checkAck && !isAck(reply + 4)) return RETURN_ACK_FAILED;
    return RETURN_OK;
}

CommandResult ISP_Command::checksumReply(const std::uint8_t request[8], const std::uint8_t reply[8], std::uint16_t& checksum) {
    if (!sameHeader(reply, request)) return RETURN_HEADER_FAILED;
    // Only the first two bytes of the status are the acknowledge; the
    // checksum travels in the other two.
    if (le16(reply + 4) != static_cast<std::uint16_t>(kAck & 0xFFFF)) return RETURN_ACK_FAILED;
    // Reply bytes 6 and 7 of 0x34 0x12 give 0x1234. The caller's variable is written only here, so
    // it keeps its old value on failure.
    checksum = le16(reply + 6);
    return RETURN_OK;
}

// --- 0x0x ------------------------------------------------------------------

CommandResult ISP_Command::getVersion(std::uint8_t version[4]) {
    std::uint8_t rq[8], rp[8];
    request8(rq, kGetVersion);
    // The acknowledge check is off because the four status bytes hold the version itself.
    const CommandResult r = exchange8(rq, rp, 5, false);
    if (r == RETURN_OK) std::memcpy(version, rp + 4, 4);
    return r;
}

CommandResult ISP_Command::comparePassword(const std::uint8_t password[4]) {
    std::uint8_t rq[8], rp[8];
    request8(rq, kComparePassword);
    std::memcpy(rq + 4, password, 4);
    return exchange8(rq, rp, 5, true);
}

CommandResult ISP_Command::setEncryption() {
    std::uint8_t rq[8], rp[8];
    request8(rq, kSetEncryption);
    return exchange8(rq, rp, 5, true);
}

CommandResult ISP_Command::enableErase(std::uint16_t a, std::uint8_t b) {
    std::uint8_t rq[8];
    request8(rq, kEnableErase);
    putLe16(rq + 4, a);
    rq[6] = b;
    // RETURN_OK means only that the request was written. The reply is still to be read by
    // readEraseResult, and the caller decides how long to wait before that.
    return write8(rq) ? RETURN_OK : RETURN_OUT_FAILED;
}

CommandResult ISP_Command::readEraseResult() {
    std::uint8_t expected[8], rp[8] = {};
    // Nothing is sent here; the request header is rebuilt only to compare the reply with it.
    request8(expected, kEnableErase);
    if (!read8(rp)) return RETURN_IN_FAILED;
    if (!sameHeader(rp, expected)) return RETURN_HEADER_FAILED;
    return isAck(rp + 4) ? RETURN_OK : RETURN_ACK_FAILED;
}

CommandResult ISP_Command::enableProgram(std::uint16_t a, std::uint16_t n) {
    std::uint8_t rq[8], rp[8];
    request8(rq, kEnableProgram);
    putLe16(rq + 4, a);
    putLe16(rq + 6, n);
    return exchange8(rq, rp, 5, true);
}

CommandResult ISP_Command::getChecksum(std::uint16_t& checksum) {
    std::uint8_t rq[8], rp[8];
    request8(rq, kGetChecksum);
    // The full acknowledge check must stay off: the checksum fills the upper half of the status
    // and would make it fail. checksumReply tests the lower half instead.
    const CommandResult r = exchange8(rq, rp, 150, false);
    return r == RETURN_OK ? checksumReply(rq, rp, checksum) : r;
}

CommandResult ISP_Command::getAreaChecksum(std::uint16_t a, std::uint16_t& checksum) {
    std::uint8_t rq[8], rp[8];
    // Sub-code 1 sets this request apart from the one in getChecksum, and the reply has to echo it
    // to pass the header check.
    request8(rq, kGetChecksum, 1);
    putLe16(rq + 4, a);
    const CommandResult r = exchange8(rq, rp, 150, false);
    return r == RETURN_OK ? checksumReply(rq, rp, checksum) : r;
}

CommandResult ISP_Command::returnUserMode() {
    std::uint8_t rq[8];
    request8(rq, kReturnUserMode);
    // No reply is read, so success says nothing about whether the device has left the boot loader.
    return write8(rq) ? RETURN_OK : RETURN_OUT_FAILED;
}

CommandResult ISP_Command::setCodeOption(const std::uint8_t codeOption[8]) {
    std::uint8_t rq[8], rp[8];
    request8(rq, kSetCodeOption, 0);
    std::memcpy(rq + 4, codeOption, 4);
    // The eight bytes travel as two halves, sub-codes 0 and 1. If the first fails the second is
    // not sent; if the second fails, the device has already acknowledged the first.
    CommandResult r = exchange8(rq, rp, 0, true);
    if (r != RETURN_OK) return r;
    rq[3] = 1;
    std::memcpy(rq + 4, codeOption + 4, 4);
    return exchange8(rq, rp, 50, true);
}

CommandResult ISP_Command::getCodeOption(std::uint8_t codeOption[8]) {
    std::uint8_t rq[8], rp[8];
    request8(rq, kGetCodeOption);
    // Sub-code 0 fills bytes 0 to 3 and sub-code 1 bytes 4 to 7. A failure on the second pass
    // leaves the first four bytes already overwritten.
    for (std::uint8_t sub = 0; sub < 2; ++sub) {
        rq[3] = sub;
        const CommandResult r = exchange8(rq, rp, 0, false);
        if (r != RETURN_OK) return r;
        std::memcpy(codeOption + 4 * sub, rp + 4, 4);
    }
    return RETURN_OK;
}

CommandResult ISP_Command::getCodeOption4(std::uint8_t codeOption[16]) {
    std::uint8_t rq[8], rp[8];
    request8(rq, kGetCodeOption);
    // Same scheme with four passes; the last, sub-code 3, lands at 4 x 3 = 12 and fills bytes 12
    // to 15.
    for (std::uint8_t sub = 0; sub < 4; ++sub) {
        rq[3] = sub;
        const CommandResult r = exchange8(rq, rp, 0, false);
        if (r != RETURN_OK) return r;
        std::memcpy(codeOption + 4 * sub, rp + 4, 4);
    }
    return RETURN_OK;
}

// --- 0x2x ------------------------------------------------------------------

CommandResult ISP_Command::poll(std::uint8_t reply[8]) {
    std::uint8_t rq[8];
    request8(rq, kPoll2x);
    if (!write8(rq)) return RETURN_OUT_FAILED;
    // Reset after the write, so a poll whose write fails leaves the previous count in place.
    poll_count = 0;
    delay(10);
    if (!read8(reply)) return RETURN_IN_FAILED;
    // The poll request is sent once; while the device reports busy, only the read is repeated.
    while (le32(reply + 4) == kBusy) {
        ++poll_count;
        // Bounds the wait: with a limit of 3, the third busy reply ends the loop and no fourth
        // read is made. RETURN_OK then means a reply was read, and judging its content is left to
        // the caller.
        if (poll_count >= kMaxBusyPolls) break;
        delay(10);
        if (!read8(reply)) return RETURN_IN_FAILED;
    }
    return RETURN_OK;
}

CommandResult ISP_Command::exchange2x(std::uint8_t request[8], std::uint8_t reply[8], int delayMs, bool checkAck) {
    if (!write8(request)) return RETURN_OUT_FAILED;
    if (delayMs > 0) delay(delayMs);
    std::memset(reply, 0, 8);
    const CommandResult r = poll(reply);
    if (r != RETURN_OK) return r;
    // The reply is compared with the original request, not with the poll frame that fetched it, so
    // it must echo the command's own opcode.
    if (!sameHeader(reply, request)) return RETURN_HEADER_FAILED;
    if (checkAck && !isAck(reply + 4)) return RETURN_ACK_FAILED;
    return RETURN_OK;
}

CommandResult ISP_Command::enterIspMode() {
    std::uint8_t rq[8], rp[8];
    request8(rq, kEnterIsp2x);
    const CommandResult r = exchange2x(rq, rp, 5, false);
    // Only a header mismatch leads to a second try. A failed transfer returns at once, and the
    // second result is final.
    if (r != RETURN_HEADER_FAILED) return r;
    // The boot loader may still be answering a frame from before the
    // restart: send the request once more.
    return exchange2x(rq, rp, 5, false);
}

CommandResult ISP_Command::getVersion2x(std::uint8_t version[4]) {
    std::uint8_t rq[8], rp[8];
    request8(rq, kGetVersion2x);
    const CommandResult r = exchange2x(rq, rp, 5, false);
    if (r == RETURN_OK) std::memcpy(version, rp + 4, 4);
    return r;
}

CommandResult ISP_Command::comparePassword2x(const std::uint8_t password[4]) {
    std::uint8_t rq[8], rp[8];
    request8(rq, kComparePassword2x);
    std::memcpy(rq + 4, password, 4);
    return exchange2x(rq, rp, 5, true);
}

CommandResult ISP_Command::setEncryption2x() {
    std::uint8_t rq[8], rp[8];
    request8(rq, kSetEncryption2x);
    return exchange2x(rq, rp, 5, true);
}

CommandResult ISP_Command::enableErase2x(std::uint16_t a, std::uint8_t b) {
    std::uint8_t rq[8];
    request8(rq, kEnableErase2x);
    putLe16(rq + 4, a);
    rq[6] = b;
    return write8(rq) ? RETURN_OK : RETURN_OUT_FAILED;
}

CommandResult ISP_Command::readEraseResult2x() {
    std::uint8_t expected[8], rp[8] = {};
    request8(expected, kEnableErase2x);
    // Unlike readEraseResult, this writes a poll frame first, so it can also return
    // RETURN_OUT_FAILED.
    const CommandResult r = poll(rp);
    if (r != RETURN_OK) return r;
    if (!sameHeader(rp, expected)) return RETURN_HEADER_FAILED;
    return isAck(rp + 4) ? RETURN_OK : RETURN_ACK_FAILED;
}

CommandResult ISP_Command::enableProgram2x(std::uint16_t n) {
    std::uint8_t rq[8], rp[8];
    request8(rq, kEnableProgram2x);
    // Bytes 4 and 5 are fixed here, where enableProgram puts its argument a; n keeps its place in
    // bytes 6 and 7.
    rq[4] = 0x04;
    rq[5] = 0x00;
    putLe16(rq + 6, n);
    return exchange2x(rq, rp, 5, true);
}

CommandResult ISP_Command::getChecksum2x(std::uint16_t& checksum) {
    std::uint8_t rq[8], rp[8];
    request8(rq, kGetChecksum2x);
    const CommandResult r = exchange2x(rq, rp, 80, false);
    return r == RETURN_OK ? checksumReply(rq, rp, checksum) : r;
}

CommandResult ISP_Command::returnUserMode2x() {
    std::uint8_t rq[8];
    request8(rq, kReturnUserMode2x);
    // No poll follows, so no reply is checked.
    return write8(rq) ? RETURN_OK : RETURN_OUT_FAILED;
}

CommandResult ISP_Command::setCodeOption2x(const std::uint8_t codeOption[8]) {
    std::uint8_t rq[8], rp[8];
    request8(rq, kSetCodeOption2x, 0);
    std::memcpy(rq + 4, codeOption, 4);
    // Two halves as in setCodeOption, but each is fetched by its own poll.
    CommandResult r = exchange2x(rq, rp, 5, true);
    if (r != RETURN_OK) return r;
    rq[3] = 1;
    std::memcpy(rq + 4, codeOption + 4, 4);
    return exchange2x(rq, rp, 50, true);
}

CommandResult ISP_Command::getCodeOption2x(std::uint8_t codeOption[8]) {
    std::uint8_t rq[8], rp[8];
    request8(rq, kGetCodeOption2x);
    // Each pass is a full request and poll, so poll_count afterwards covers only the last pass.
    for (std::uint8_t sub = 0; sub < 2; ++sub) {
        rq[3] = sub;
        const CommandResult r = exchange2x(rq, rp, 5, false);
        if (r != RETURN_OK) return r;
        std::memcpy(codeOption + 4 * sub, rp + 4, 4);
    }
    return RETURN_OK;
}

// --- 64-byte -----------------------------------------------------------------

CommandResult ISP_Command::getVersion64(std::uint8_t word0[4], std::uint8_t word1[4]) {
    putHeader(out_.data(), kGetVersion);
    if (!write64(out_.data())) return RETURN_OUT_FAILED;
    delay(10);
    if (!read64(in_.data())) return RETURN_IN_FAILED;
    if (!sameHeader(in_.data(), out_.data())) return RETURN_HEADER_FAILED;
    // The two words come from offsets 8 and 12, and only after the header matched; the status at
    // offset 4 is not examined.
    std::memcpy(word0, in_.data() + 8, 4);
    std::memcpy(word1, in_.data() + 12, 4);
    return RETURN_OK;
}

CommandResult ISP_Command::codeOptionErase64() {
    putHeader(out_.data(), kComparePassword);
    // Clears bytes 6 to 9 only. After enableErase64 with x = 0x1234, bytes 4 and 5 still go out as
    // 0x34 0x12.
    std::memset(out_.data() + 6, 0, 4);
    delay(10);
    delay(10);
    return write64(out_.data()) ? RETURN_OK : RETURN_OUT_FAILED;
}

CommandResult ISP_Command::setEncryption64(const std::uint8_t params[4]) {
    putHeader(out_.data(), kSetEncryption);
    std::memcpy(out_.data() + 4, params, 4);
    // Clears bytes 8 to 12; from byte 13 on, older content stays. After setEncryption64Long, byte
    // 13 still holds its params[9].
    std::memset(out_.data() + 8, 0, 5);
    delay(10);
    delay(10);
    return write64(out_.data()) ? RETURN_OK : RETURN_OUT_FAILED;
}

CommandResult ISP_Command::setEncryption64Long(const std::uint8_t params[32]) {
    putHeader(out_.data(), kSetEncryption);
    // Fills bytes 4 to 35, so params must have 32 readable bytes, and later commands send on
    // whatever part they do not overwrite.
    std::memcpy(out_.data() + 4, params, 32);
    delay(10);
    delay(10);
    return write64(out_.data()) ? RETURN_OK : RETURN_OUT_FAILED;
}

CommandResult ISP_Command::enableErase64(std::uint16_t x, std::uint16_t y) {
    putHeader(out_.data(), kEnableErase);
    putLe16(out_.data() + 4, x);
    // x and y are not adjacent: the two bytes between them are set to zero so that no older
    // content shows there.
    putLe16(out_.data() + 6, 0);
    putLe16(out_.data() + 8, y);
    delay(10);
    return write64(out_.data()) ? RETURN_OK : RETURN_OUT_FAILED;
}

CommandResult ISP_Command::enableProgram64(std::uint16_t n) {
    putHeader(out_.data(), kEnableProgram);
    // Removes what an earlier command left in bytes 4 to 7, such as the x of enableErase64, before
    // n goes into bytes 8 and 9.
    std::memset(out_.data() + 4, 0, 4);
    putLe16(out_.data() + 8, n);
    if (!write64(out_.data())) return RETURN_OUT_FAILED;
    delay(10);
    if (!read64(in_.data())) return RETURN_IN_FAILED;
    if (!sameHeader(in_.data(), out_.data())) return RETURN_HEADER_FAILED;
    return isAck(in_.data() + 4) ? RETURN_OK : RETURN_ACK_FAILED;
}

CommandResult ISP_Command::getCodeOption64(std::uint8_t codeOption[32]) {
    // A local zeroed frame leaves out_ untouched, so this command does not change what later
    // 64-byte requests carry.
    std::uint8_t rq[64] = {};
    putHeader(rq, kGetCodeOption);
    if (!write64(rq)) return RETURN_OUT_FAILED;
    // Read straight after the write, without the wait the other 64-byte exchanges make.
    if (!read64(in_.data())) return RETURN_IN_FAILED;
    if (!sameHeader(in_.data(), rq)) return RETURN_HEADER_FAILED;
    std::memcpy(codeOption, in_.data() + 4, 32);
    return RETURN_OK;
}

CommandResult ISP_Command::checkData64(std::uint32_t& value) {
    std::uint8_t rq[64] = {};
    putHeader(rq, kCheckData);
    if (!write64(rq)) return RETURN_OUT_FAILED;
    delay(10);
    if (!read64(in_.data())) return RETURN_IN_FAILED;
    if (!sameHeader(in_.data(), rq)) return RETURN_HEADER_FAILED;
    // The number is handed over as received, from offset 8. RETURN_OK means the exchange worked,
    // and the caller must judge the value.
    value = le32(in_.data() + 8);
    return RETURN_OK;
}

// --- user mode ---------------------------------------------------------------

std::array<std::uint8_t, 8> ISP_Command::bootCommandBytes(int chipRow, std::string_view bootCommand) {
    std::array<std::uint8_t, 8> cmd{};
    // The copy length is the signature's own size, which must not exceed eight bytes. Byte 7 is
    // set afterwards, so it holds the row's value in either case.
    std::memcpy(cmd.data(), kUserModeSignature.data(), kUserModeSignature.size());
    cmd[7] = chipRow == 6 ? kUserEnterBootRow6 : kUserEnterBoot;
    if (bootCommand.size() != 16) return cmd;
    // Decoded into a separate array, so a bad digit near the end still leaves the default command
    // whole.
    std::array<std::uint8_t, 8> custom{};
    for (std::size_t i = 0; i < 16; i += 2) {
        const int hi = hex::digitValue(bootCommand[i]);
        const int lo = hex::digitValue(bootCommand[i + 1]);
        // A setting with a non-hex digit is rejected as a whole: sending half
        // a command to a running device is worse than sending the default.
        if (hi < 0 || lo < 0) return cmd;
        // Two digits make one byte: "1F" at the start gives 1 x 16 + 15 = 31 in custom[0].
        custom[i / 2] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return custom;
}

bool ISP_Command::enter_boot(std::uint16_t v, std::uint16_t p, int chipRow, std::string_view bootCommand) {
    const auto cmd = bootCommandBytes(chipRow, bootCommand);
    // The ids come from the arguments, and the vid and pid members stay as they are. True means
    // the write succeeded, not that the device has restarted.
    if (!transport_.write(v, p, cmd.data(), cmd.size())) return false;
    delay(10);
    return true;
}

}  // namespace isp
