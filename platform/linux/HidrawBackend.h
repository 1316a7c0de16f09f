// Linux HID backend: lists hidraw nodes through hidapi (hid_enumerate over
// udev), reads each node's report descriptor from sysfs to learn its feature
// report length and ID, and does feature transfers through hidapi's hidraw
// backend (hid_send_feature_report / hid_get_feature_report, report ID byte
// first, as HidBackend.h states).
//
// Linux has one interface class for all of this: every device is listed under
// HidInterfaceClass::Hid; Mouse and Keyboard list nothing.
//
// Enumeration opens no device node: the IDs, strings and descriptor come from
// udev and sysfs, which any user may read. So a device this user may not open
// is still listed, and `open` then says so (AccessDenied, naming the node, the
// udev rule line that grants access to its VID:PID and a command that installs
// it) instead of the device looking absent.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/link/HidBackend.h"

namespace isp {

struct HidrawOptions {
    // Root of sysfs. The descriptor of /dev/hidrawN is read from
    // <sysfs_root>/class/hidraw/hidrawN/device/report_descriptor.
    std::string sysfs_root = "/sys";
    // Lists the hidraw interfaces with path, IDs, strings and usage; the
    // backend fills in the feature report length and ID. Empty: hidapi's
    // hid_enumerate(0, 0).
    std::function<std::vector<HidDeviceInfo>()> lister;
};

class HidrawBackend final : public HidBackend {
public:
    explicit HidrawBackend(HidrawOptions options = {});

    // Each path once, in the order listed (hidapi lists a node once per
    // top-level collection; the first entry wins).
    std::vector<HidDeviceInfo> enumerate(HidInterfaceClass cls) override;
    // NotFound: the node does not exist (unplugged, re-enumerating).
    // AccessDenied: it exists but this user may not open it; the detail names
    // the node and the fix. Io: anything else (e.g. not a hidraw node).
    HidOpenResult open(const std::string& path) override;
    std::string name() const override { return "hidraw"; }
    // The USB port path of the node's USB device, read from sysfs.
    std::string portOf(const std::string& path) override;

    // The USB port path ("1-2.3") of hidraw node `node` ("hidraw3"): the
    // name of the USB device folder above
    // <sysfs_root>/class/hidraw/<node>/device (the first folder up that has
    // a `devpath` file, whose name is <bus>-<devpath>); empty when there is
    // none (not USB, or sysfs unreadable).
    static std::string nodePort(const std::string& sysfsRoot, const std::string& node);

    // Sets info.feature_report_length / feature_report_id from the node's
    // descriptor: length 0 and ID -1 when it cannot be read or parsed; and
    // info.port from sysfs (nodePort).
    void describe(HidDeviceInfo& info) const;

    struct UsbIds {
        std::uint16_t vid = 0;
        std::uint16_t pid = 0;
    };
    // The USB IDs of hidraw node `node` ("hidraw3"), from the HID_ID line of
    // <sysfs_root>/class/hidraw/<node>/device/uevent
    // ("HID_ID=0003:00005EA1:00009413"); nothing when it cannot be read.
    static std::optional<UsbIds> nodeIds(const std::string& sysfsRoot, const std::string& node);

    // How an open of `path` that failed with errno `err` is reported. A
    // refused access with known `ids` gets the rule line for them and the
    // command that installs it.
    static HidOpenResult openFailure(const std::string& path, int err, std::optional<UsbIds> ids = std::nullopt);

private:
    // openFailure with the IDs of the node when access was refused.
    HidOpenResult failedOpen(const std::string& path, int err) const;

    HidrawOptions options_;
    std::atomic<unsigned> hidrawMajor_{0};  // 0 until sysfs has confirmed a hidraw node
};

std::unique_ptr<HidBackend> makeHidrawBackend();
std::unique_ptr<HidBackend> makeHidrawBackend(HidrawOptions options);

}  // namespace isp
