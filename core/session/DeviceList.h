// The HID devices of one identity: each with whether it matches the chip's
// report length (the transport's match rule) and whether this user may open
// it. For telling why a device is not found.
#pragma once

#include <string>
#include <vector>

#include "core/link/HidBackend.h"
#include "core/session/FindTargetDevice.h"
#include "core/session/OpenDevices.h"
#include "core/session/Step.h"

namespace isp::session {

struct ListedDevice {
    HidDeviceInfo info;
    HidInterfaceClass interfaceClass = HidInterfaceClass::Hid;
    bool matches = false;        // a search for this identity would select it
    HidError access = HidError::None;
    std::string accessDetail;    // why it may not be opened
    std::vector<std::string> bootLoaderOf;  // the chips whose boot loader has its VID:PID
};

struct DeviceListing {
    bool everyDevice = false;  // no chip and no VID/PID given: every HID device is listed
    UsbIdentity identity{};
    int reportLength = 8;
    std::vector<ListedDevice> devices;  // interface classes in the transport's order
    int matching = 0;
};

// The identity and report length: the chip's boot-loader identity and
// report length when `chipName` is given, the VID/PID texts when given (they
// win over the chip's identity; the report length stays the chip's, else 8).
// With neither, every HID device is listed, and a device "matches" when it
// carries the boot-loader identity of a chip (with that chip's report length).
// Steps: Chip, Identity, Devices.
StepResult<DeviceListing> ListDevices(const std::string& chipName, const std::string& vidText,
                                      const std::string& pidText, const OpenDevices& openDevices);

}  // namespace isp::session
