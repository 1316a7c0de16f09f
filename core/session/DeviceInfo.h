// The device-info fields: the VID, PID and revision of a device running its
// own firmware, read with the user-mode get-version request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/Result.h"

namespace isp {
class HidTransport;
}

namespace isp::session {

// The three texts the device-info fields show.
struct DeviceInfo {
    std::string vid;  // "0x" + the VID input as typed
    std::string pid;  // "0x" + the PID input as typed
    std::string rev;  // revisionText of the reply
};

// Sends the get-version request to the device the transport has selected,
// waits 10 ms (busy-wait on the transport's clock) and reads the 8-byte
// reply; its revision, little-endian bytes 0..1. Fails with the transfer's
// error when either transfer fails.
Result<std::uint16_t> readUserRevision(HidTransport& transport);

// ReadDeviceInfo: the texts of the device-info fields for the selected
// device, from the VID and PID inputs (hex digits as typed) and the device's
// answer to the get-version request.
Result<DeviceInfo> ReadDeviceInfo(HidTransport& transport, std::string_view vidInput, std::string_view pidInput);

}  // namespace isp::session
