// One simulated device: the user-mode firmware of a product and the boot
// loader of one chip table row, answering the same feature-report frames a
// real device answers. It sits behind SimBackend, so everything above the
// platform interface (HidTransport, ISP_Command, the procedures) runs
// unchanged against it.
//
// Byte contract: the device sees what the transport sends, the report ID byte
// first; a frame is the report payload cut or zero-padded to the row's report
// length (8 or 64). A get-feature returns the current reply: a set-feature
// with a command computes it, it stays until the next set-feature replaces it
// (so reading twice gives the same bytes), and it is all zeros when the last
// command has no reply. Multi-byte values are little-endian.
//
// Flash model (see docs/simulated-device.md for the whole picture):
//   - data frames land at byte 2a of the enable-program command (a = word
//     address), rounded down to a multiple of the frame size, so byte X of the
//     image sent in a frame is stored at flash offset X;
//   - bytes the updater never sends (0..15 on most 8-byte rows, 0..7 on row 6)
//     keep the erased value;
//   - the checksum commands sum the flash; only an 8-byte-family device with
//     nothing programmed since its erase reports the parameter block's blank
//     checksum (those values are device constants, not sums).
//
// Time: every wait of the device (gone after the boot command, slow udev)
// is measured on the injected Clock, so tests run it in virtual time.
//
// Thread-safety: every public method takes the device's mutex; the
// inspection methods return copies. A worker thread may drive the device
// while another thread inspects it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/link/DeviceMonitor.h"
#include "core/link/HidBackend.h"

namespace isp {
class Clock;
struct ISP_ChipParam;
}  // namespace isp

namespace isp::sim {

// Status the device returns instead of the acknowledge value when it refuses
// a command (password mismatch, injected wrong status): 'N' 'G' 0xA5 0x5A.
inline constexpr std::uint32_t kNak = 0x5AA5474Eu;

enum class SimMode {
    UserFirmware,  // running the product's firmware, under the user identity
    BootLoader,    // waiting in the boot loader, under the row's identity
};

// What the device does when it restarts (boot command, return user mode).
enum class Reenumeration {
    NewPath,   // gone for `gone_ms`, then back as a new node ("sim:1" -> "sim:2")
    SamePath,  // keeps its path and changes identity (after `gone_ms`, 0 by default)
};

// A flash cell that stores (value XOR mask) whenever it is programmed.
struct FlashFlip {
    std::uint32_t address = 0;  // byte offset in flash
    std::uint8_t mask = 0x01;
};

// Faults, all off by default. Counts are 1-based and run from the device's
// creation (or the last resetCounters()); 0 means "never".
struct SimFaults {
    int fail_write_at = 0;    // the Nth set-feature fails (HidError::Io); nothing is received
    int fail_read_at = 0;     // the Nth get-feature fails (HidError::Io)
    // From the Nth get-feature on, the device answers none at all. Here such a
    // read fails (HidError::Io), as it does on a host that stops waiting for
    // the answer; a bridge to a real kernel sends no answer (see muted()).
    int mute_read_at = 0;
    int vanish_at = 0;        // the Nth transfer (set or get) fails (NotFound) and the device is gone for good
    int bad_header_opcode = -1;  // replies to this opcode carry byte 3 XOR 0x80 (busy replies too)
    int bad_header_times = 0;    // how many replies to that opcode are spoilt; 0 = all of them
    int bad_header_read = 0;     // the Nth get-feature carries byte 3 XOR 0x80
    int bad_status_opcode = -1;  // replies to this opcode carry kNak where the acknowledge belongs
    bool busy_forever = false;   // every 0x2A poll answers busy
    bool ignore_code_option_write = false;  // 0x08/0x28/32-byte 0x03 are acknowledged but not stored
    bool deny_open = false;      // open() fails with HidError::AccessDenied
    std::vector<FlashFlip> flips;
};

struct SimDeviceConfig {
    int row = 0;  // chip table row: boot-loader identity, report length, command set

    // --- how the device is enumerated (both modes) ------------------------
    HidInterfaceClass interface_class = HidInterfaceClass::Hid;  // Mouse/Keyboard: found on later passes only
    int feature_report_length = 0;  // bytes incl. the report ID; 0 = row's report length + 1
    int feature_report_id = 0;
    std::string serial;  // empty: "SIM<n>" with n the device's number in its backend
    // The USB port the device is plugged into; it keeps it across restarts.
    // Empty: "1-<n>", n as for the serial.
    std::string port;

    // --- user-mode firmware --------------------------------------------------
    bool start_in_user_mode = false;
    std::uint16_t user_vid = 0x5EA1;
    std::uint16_t user_pid = 0x1000;   // forRow: 0x1000 + row
    std::uint16_t user_release = 0x0100;  // HID version number (bcdDevice)
    std::string user_product = "isptool simulated device";
    std::uint16_t user_firmware_version = 0x0100;  // reply bytes 0..1 of the user-mode get-version request
    std::array<std::uint8_t, 8> boot_command{};   // forRow: signature + 0xCC (0x81 on row 6)
    Reenumeration reenumeration = Reenumeration::NewPath;
    int gone_ms = 300;          // absent this long after a restart
    // NewPath: come back at this node instead of a fresh one (empty: a fresh
    // one), so that two units can trade node names as they restart. While
    // another device holds that node, a fresh one.
    std::string return_path;
    int access_delay_ms = 0;    // after coming back, opens are refused (AccessDenied) this long

    // --- boot loader -------------------------------------------------------
    std::uint16_t boot_vid = 0x5EA1;  // forRow: the row's identity
    std::uint16_t boot_pid = 0x7300;
    std::uint16_t boot_release = 0x0001;
    std::string boot_product;
    std::array<std::uint8_t, 4> version{};      // get-firmware-version: row bytes 0, 1; byte 2; variant
    std::array<std::uint8_t, 4> second_word{};  // 64-byte family; bytes 2..3 = security marking (CS0: 00 00)
    std::array<std::uint8_t, 4> password{0x40, 0x71, 0x92, 0x53};  // packed "40719253"
    std::array<std::uint8_t, 32> code_option{};  // forRow: all 0xFF; 8-byte rows use bytes 0..15
    std::uint32_t check_data = 0;               // 0x0B reply bytes 8..11
    std::uint8_t erased_value = 0xFF;           // forRow: 0x00 on row 21
    int erase_busy_polls = 3;    // busy replies the 0x2A poll gives after a 0x24 erase
    int command_busy_polls = 0;  // busy replies before the reply of any other 0x2x command
    bool log_frames = true;      // keep every transfer in frameLog()

    SimFaults faults;

    // Defaults of a row: boot loader of the row, version bytes as the row
    // expects (variant as the table holds it initially: 3, 2, 1 on rows 9,
    // 10, 11, else 0; byte 2 = 0), erased flash, code option all 0xFF, CS0.
    // `row` must be 0..22.
    static SimDeviceConfig forRow(int row);
    // The same for a model name of the chip table; nullopt for an unknown name.
    static std::optional<SimDeviceConfig> forModel(std::string_view model);
};

struct SimCounters {
    int writes = 0;          // set-feature calls that reached the device (failed ones included)
    int reads = 0;           // get-feature calls that reached the device (failed ones included)
    int failed_writes = 0;
    int failed_reads = 0;
    int opens = 0;           // successful opens
    int refused_opens = 0;   // opens answered NotFound or AccessDenied
    int data_frames = 0;     // raw frames stored after an enable-program
    int boot_commands = 0;   // user-mode boot commands accepted
    int erases = 0;
    int polls = 0;           // 0x2A requests
    int busy_replies = 0;
    int restarts = 0;        // mode changes (boot command, return user mode)
    int transfers() const { return writes + reads; }
};

struct SimFrame {
    std::int64_t time_us = 0;  // Clock time of the transfer
    bool write = false;        // set-feature (true) or get-feature
    bool ok = true;
    SimMode mode = SimMode::BootLoader;
    std::vector<std::uint8_t> data;  // payload without the report ID; empty for a failed read
};

class SimDevice {
public:
    // Hands out node names, each held by one device at a time, as the kernel
    // does: take("") a fresh one ("sim:<n>") each time the device (re)appears
    // as a new node; take("sim:2") that node when no other device holds it,
    // else a fresh one. give() frees the node a device held when it goes to
    // come back as a new one.
    struct NodeNames {
        std::function<std::string(const std::string& wanted, const void* holder)> take;
        std::function<void(const std::string& path, const void* holder)> give;
    };
    // Told each time the device appears (Arrival, its new path) or goes
    // (Removal, the path it had), as a USB device is: at creation, on
    // unplug() and plug(), when a restart takes it away and when it is back,
    // when it vanishes. A restart that keeps the path still goes and comes
    // back. Called with the device's mutex held, so the events of one device
    // arrive in order; it must not call back into the device.
    using ChangeListener = std::function<void(const DeviceEvent&)>;

    // Normally created by SimBackend::addDevice. `config.row` must be 0..22.
    SimDevice(SimDeviceConfig config, Clock& clock, NodeNames nodes, ChangeListener onChange = {});
    ~SimDevice();
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    // --- inspection -----------------------------------------------------
    SimDeviceConfig config() const;
    int row() const;
    SimMode mode() const;
    // Enumerable now (restart over, not unplugged or vanished). A device
    // coming back from a restart is noticed, and its arrival told, the first
    // time anything looks at it after its gone time (this, enumeration, open).
    bool present() const;
    std::string path() const;  // current (or last) path
    // What enumeration shows now; nullopt while the device is gone.
    std::optional<HidDeviceInfo> info() const;
    std::size_t flashSize() const;
    std::vector<std::uint8_t> flash() const;
    // `length` bytes from `offset`, cut at the end of flash.
    std::vector<std::uint8_t> flash(std::size_t offset, std::size_t length) const;
    // 32 bytes; 8-byte rows use 0..15 (the words of the 4-frame read). On rows
    // with a code-option page (procedure kinds 8 and 10) these 16 bytes are the
    // last 16 bytes of that page in flash.
    std::array<std::uint8_t, 32> codeOption() const;
    std::array<std::uint8_t, 4> version() const;
    std::array<std::uint8_t, 4> secondWord() const;
    std::array<std::uint8_t, 2> marking() const;  // second word bytes 2..3
    // True while nothing has been programmed into the main array since the
    // last erase (or since creation, for a device created erased).
    bool blank() const;
    // Parameter block the device answers with (its row's base block + variant,
    // or + version byte 2 on kind 9); nullptr when that is past the last block.
    const ISP_ChipParam* paramBlock() const;
    SimCounters counters() const;
    // True once the mute-read fault has struck: the device answers no
    // get-feature any more.
    bool muted() const;
    std::vector<SimFrame> frameLog() const;
    // Frames written to the device (payloads), in order, for quick asserts.
    std::vector<std::vector<std::uint8_t>> writtenFrames() const;

    // --- control (tests) ------------------------------------------------------
    SimFaults faults() const;
    void setFaults(const SimFaults& faults);
    // Store bytes as if programmed (clears blank()).
    void loadFlash(std::size_t offset, std::span<const std::uint8_t> bytes);
    void setCodeOption(std::span<const std::uint8_t> bytes, std::size_t offset = 0);
    void setVersion(const std::array<std::uint8_t, 4>& version);
    void setMarking(std::uint8_t byte2, std::uint8_t byte3);
    void setCheckData(std::uint32_t value);
    void unplug();  // gone until plug(); open handles fail
    void plug();    // back, as a new node
    void resetCounters();  // counters and fault counts
    void clearFrameLog();

    // --- HID side, used by SimBackend ------------------------------------------
    std::optional<HidDeviceInfo> enumerate(HidInterfaceClass cls);
    HidOpenResult open(const std::string& path);
    // A handle belongs to one appearance of the device (`generation`); after a
    // restart (or unplug) old handles fail with HidError::NotFound, as a
    // removed hidraw node does.
    HidError setFeature(std::uint64_t generation, const std::uint8_t* data, std::size_t length);
    HidError getFeature(std::uint64_t generation, std::uint8_t* data, std::size_t length);

private:
    struct State;
    mutable std::mutex mutex_;
    std::unique_ptr<State> s_;
};

}  // namespace isp::sim
