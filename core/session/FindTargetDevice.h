// The one device search, used wherever a program asks whether the device it
// can update is attached: before a run, on a device arrival, for the device
// info and for a probe.
//
// Order:
//  1. A product's special-PID list, when it has entries, is the whole
//     search: each entry in list order under its own VID/PID (with the
//     product-string check when configured) and then, when the boot-loader
//     search is on, under its chip's boot-loader identity. The first entry
//     whose device is present loads its firmware into the image (and so
//     chooses the chip); the search ends there, also when that load fails.
//  2. Otherwise the product's own VID/PID (the VID and PID inputs), with the
//     product-string check when configured;
//  3. then, when the boot-loader search is on, the chip's boot-loader
//     identity, without the product-string check.
// Each try sets the transport's report length to the chip's first: a device
// only matches with a feature report of exactly that length.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/Result.h"

namespace isp {
class HidTransport;
}

namespace isp::config {
class FirmwareSelection;
}

namespace isp::session {

// What a user is told when no device is found.
inline constexpr std::string_view kNoDeviceText = "Can't Find USB HID Device!!";

using UsbIdentity = std::pair<std::uint16_t, std::uint16_t>;  // VID, PID

struct DeviceSearch {
    int chipRow = 0;                        // whose boot-loader identity and report length apply
    std::optional<UsbIdentity> identity;    // the product's own VID/PID; none: not searched
    bool checkProductString = false;        // match the product string too (letter case ignored)
    std::string productString;
    bool checkBootLoaderId = true;          // also look for a device waiting in its boot loader
    // A product's firmware lists; null without a product. A special-PID list
    // with entries replaces steps 2 and 3, and a device found in its boot
    // loader sets the lists' device-version label.
    config::FirmwareSelection* product = nullptr;
    // Only the device node at this path can match; empty: any node.
    std::string path;
    // Several nodes matching one identity stop the search (Ambiguous, the
    // paths in the message) instead of the first being taken. A command line
    // sets it: a production line must not update a unit it did not choose.
    bool refuseSeveral = false;

    // One identity of steps 2 and 3, for telling the user what was looked for.
    struct Tried {
        UsbIdentity identity;
        bool bootLoader = false;
    };
    // The identities steps 2 and 3 try, in order (none when a special-PID
    // list has entries).
    std::vector<Tried> plainIdentities() const;
};

struct TargetDevice {
    std::uint16_t vid = 0;  // the identity it was found under
    std::uint16_t pid = 0;
    bool bootMode = false;  // found under its chip's boot-loader identity
    std::string path;       // the transport's selected device
    std::uint16_t hidVersion = 0;  // its HID version number (bcdDevice)
    std::string port;       // its USB port path; empty when unknown
};

// Selects the device on `transport` and tells under which identity it was
// found. Errors: NoDevice when nothing matched; Ambiguous when several did
// and `refuseSeveral` is set (the message lists their paths); any other code when a
// special-PID entry's device is present but its firmware did not load (the
// code says why, the entry's own message has been shown).
Result<TargetDevice> FindTargetDevice(HidTransport& transport, const DeviceSearch& search);

}  // namespace isp::session
