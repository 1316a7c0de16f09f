// The platform interface under the HID transport, hidapi-sized: list the HID
// interfaces of the machine, open one by path, set and get feature reports.
//
// Byte contract: feature report buffers always start with the report ID byte,
// so an 8-byte report with ID 0 travels as 9 bytes, a 64-byte one as 65.
// Only the transport (HidTransport) builds such buffers; callers above it see
// plain 8- or 64-byte frames.
//
// Implementations: the Linux hidraw backend in platform/, the simulated device
// in sim/. Errors are typed results, never a "last error" string slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace isp {

// Device interface classes enumerated in turn when looking for a device. A
// platform without separate mouse/keyboard classes lists everything under
// kHidClass and nothing under the other two.
enum class HidInterfaceClass { Hid = 0, Mouse = 1, Keyboard = 2 };

struct HidDeviceInfo {
    std::string path;          // opens the device; stable while it stays plugged in
    std::string serial;        // device instance part (USB serial number where known)
    // Where the device is plugged in: its USB port path ("1-2.3", bus 1,
    // port 2 of the root hub, port 3 of the hub there). It stays with the
    // socket when the device restarts, whereas the node name may go to
    // another device. Empty when unknown.
    std::string port;
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    std::uint16_t release = 0;  // device release number (bcdDevice)
    std::string product;        // product string, UTF-8; empty when unknown
    std::uint16_t usage_page = 0;
    std::uint16_t usage = 0;
    // Largest feature report in bytes including the report ID byte (so 9 for
    // 8 data bytes), 0 when the device has no feature report.
    int feature_report_length = 0;
    // Report ID of the first feature item: 0 when the device uses no report
    // IDs or has no feature report, -1 when it cannot be read.
    int feature_report_id = 0;
};

enum class HidError {
    None = 0,
    NotFound,      // no such device node (unplugged, re-enumerating)
    AccessDenied,  // present, but this user may not open it
    Io,            // the transfer failed
};

const char* hidErrorText(HidError e);

class HidHandle {
public:
    virtual ~HidHandle() = default;
    // `data[0]` is the report ID; `length` includes it.
    virtual HidError setFeature(const std::uint8_t* data, std::size_t length) = 0;
    // `data[0]` holds the report ID on entry; on success the report (ID first)
    // is stored in `data`, at most `length` bytes.
    virtual HidError getFeature(std::uint8_t* data, std::size_t length) = 0;
};

struct HidOpenResult {
    std::unique_ptr<HidHandle> handle;  // null unless error == None
    HidError error = HidError::NotFound;
    std::string detail;  // human-readable context, e.g. the device node and the fix
};

class HidBackend {
public:
    virtual ~HidBackend() = default;
    virtual std::vector<HidDeviceInfo> enumerate(HidInterfaceClass cls) = 0;
    virtual HidOpenResult open(const std::string& path) = 0;
    // Name for messages ("hidraw", "simulated").
    virtual std::string name() const = 0;
    // The USB port path (HidDeviceInfo::port) of the device at `path` now;
    // empty when unknown or when nothing is there. Cheap enough to ask on
    // every open.
    virtual std::string portOf(const std::string& path) {
        (void)path;
        return {};
    }
};

}  // namespace isp
