// Constants and frame layout of the boot-loader protocol, in one place.
//
// Every frame, 8 or 64 bytes, little-endian:
//   byte 0  opcode
//   byte 1  0xAA  frame marker
//   byte 2  0x55  frame marker
//   byte 3  sub-index (0 unless a command uses several frames)
//   byte 4.. parameters
// A reply echoes bytes 0..3 (the header) and carries status or data from byte 4.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace isp::protocol {

inline constexpr std::uint8_t kMarker1 = 0xAA;
inline constexpr std::uint8_t kMarker2 = 0x55;

// Status a successful command returns in reply bytes 4..7, little-endian:
// the bytes 'O' 'K' 0x5A 0xA5 on the wire. The checksum commands compare only
// the first two bytes ("OK") and carry the checksum in bytes 6..7; the
// kind 6 data-frame acknowledge looks at the first byte only.
inline constexpr std::uint32_t kAck = 0xA55A4B4Fu;
// Status of a 0x2x command that is still working ('B' 'U' 'S' 'Y').
inline constexpr std::uint32_t kBusy = 0x59535542u;
// Seven bytes that start every user-mode vendor command ("ZTISPCM"), understood
// by the normal firmware of every device the updater serves.
inline constexpr std::array<std::uint8_t, 7> kUserModeSignature{'Z', 'T', 'I', 'S', 'P', 'C', 'M'};
// User-mode command byte (byte 7): restart into the boot loader.
inline constexpr std::uint8_t kUserEnterBoot = 0xCC;
// Row 6's devices take another command byte for the same request.
inline constexpr std::uint8_t kUserEnterBootRow6 = 0x81;
// User-mode command byte: report the firmware version.
inline constexpr std::uint8_t kUserGetVersion = 0x01;

enum Opcode : std::uint8_t {
    kGetVersion = 0x01,
    kComparePassword = 0x02,  // 64-byte family: code-option erase
    kSetEncryption = 0x03,
    kEnableErase = 0x04,
    kEnableProgram = 0x05,
    kGetChecksum = 0x06,
    kReturnUserMode = 0x07,
    kSetCodeOption = 0x08,
    kGetCodeOption = 0x09,
    kCheckData = 0x0B,
    kEnterIsp2x = 0x20,
    kGetVersion2x = 0x21,
    kComparePassword2x = 0x22,
    kSetEncryption2x = 0x23,
    kEnableErase2x = 0x24,
    kEnableProgram2x = 0x25,
    kGetChecksum2x = 0x26,
    kReturnUserMode2x = 0x27,
    kSetCodeOption2x = 0x28,
    kGetCodeOption2x = 0x29,
    kPoll2x = 0x2A,
};

// Most busy replies one 0x2A poll accepts before giving up.
inline constexpr int kMaxBusyPolls = 50;

inline constexpr std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline constexpr std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline constexpr void putLe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline constexpr void putLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Writes the 4-byte header opcode, 0xAA, 0x55, sub-index.
inline constexpr void putHeader(std::uint8_t* frame, std::uint8_t opcode, std::uint8_t sub = 0) {
    frame[0] = opcode;
    frame[1] = kMarker1;
    frame[2] = kMarker2;
    frame[3] = sub;
}

inline constexpr bool sameHeader(const std::uint8_t* a, const std::uint8_t* b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

}  // namespace isp::protocol
