// HID feature-report transport: finds matching devices and exchanges plain
// 8- or 64-byte frames with the first one found.
//
// Matching: VID and PID; the largest feature report must be exactly the
// chip's report length + 1 bytes (the report ID byte counts); the feature
// report ID must be 0; optionally the product string, ignoring letter case.
// Interface classes are tried in order HID, mouse, keyboard; the first class
// with a match wins. The table keeps the first 10 matches (an eleventh is
// ignored; transfers only ever use the first).
//
// Transfers: `write` sends min(n, feature length - 1) bytes padded with zeros
// to the feature length; `read` returns min(n, feature length - 1) bytes.
// The report ID byte exists only inside this class.
//
// Linux behaviour on top: when the selected device has gone (it re-enumerates
// after the boot command), the transport looks for the run's boot-loader
// identity and re-selects it, waiting a bounded time for the node to appear
// and become accessible. A transfer cut by the device leaving does not always
// say so: the kernel may fail it with a plain I/O error (EIO, EPROTO) while
// the node is being removed. So after an I/O error, while a boot-loader
// identity is set, the transport checks for up to kGoneCheckMs whether the
// selected node is still there; a node that has gone makes the failure a
// departure like any other (re-selection, the frame sent once more there),
// while a device still present keeps its I/O error and nothing is resent. The same wait applies when the selected node refuses
// access while a device of that identity is listed (the restarted device got
// the old node number back and udev has not granted access yet). A node that
// exists but may not be opened is reported as a permission problem naming the
// node, never as "not found".
//
// Following a restarting device: when the selected device's USB port path is
// known, re-selection takes the device of the boot-loader identity at that
// same port, and every open of the selected node checks that the node still
// sits at that port. Several units restarting at once may trade node names
// (the kernel hands a freed name to whichever device comes first), so a
// node name alone could lead a run to its neighbour. Where the port is not
// known, the node name and the bystander rule below apply.
//
// Failures: a transfer returns why it failed (code NotFound, PermissionDenied
// or Io; message "<kind>: <detail>", e.g. "permission denied: permission
// denied opening /dev/hidraw3 ..."). A caller that hands the transport to a
// layer that only keeps bools (the command layer) and still wants to know why
// watches the transfers through a TransferObserver.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/Result.h"
#include "core/link/HidBackend.h"

namespace isp {

class Clock;
class Trace;

// What one transfer did. It converts to bool without a cast, because the
// command layer keeps transfers as plain bools.
class TransferStatus : public Status {
public:
    using Status::Status;
    TransferStatus(Status status) : Status(std::move(status)) {}
    operator bool() const noexcept { return has_value(); }
};

// Told of every transfer's outcome, on the thread that made it, after the trace.
class TransferObserver {
public:
    virtual ~TransferObserver() = default;
    virtual void transferred(bool isWrite, const Status& outcome) = 0;
};

// A failed transfer's Error from the backend's kind of failure and its detail.
Error transferError(HidError error, std::string_view detail);

class HidTransport {
public:
    static constexpr int kMaxDevices = 10;
    static constexpr std::size_t kBufferSize = 4096;

    HidTransport(HidBackend& backend, Clock& clock);

    void set_report_length(int reportLength);
    int required_feature_length() const { return requiredFeatureLength_; }

    // Only the node at this path can match in find_devices; empty: any node.
    // Re-selection after a restart is not limited by it (the node changes).
    void set_path(std::string path) { onlyPath_ = std::move(path); }
    const std::string& path() const { return onlyPath_; }
    // The USB port re-selection follows; empty when unknown or not set.
    const std::string& follow_port() const { return followPort_; }

    // Number of matching devices (0 = none); fills the device table.
    int find_devices(std::uint16_t vid, std::uint16_t pid, bool checkProductString = false,
                     std::string_view productString = {});
    int device_count() const { return static_cast<int>(devices_.size()); }
    bool device_path(std::string& out, int index) const;
    const HidDeviceInfo* device(int index) const;
    std::uint16_t last_version() const { return lastVersion_; }
    std::uint16_t last_vid() const { return lastVid_; }
    std::uint16_t last_pid() const { return lastPid_; }

    // VID and PID are ignored: transfers go to the selected (first) device.
    TransferStatus write(std::uint16_t vid, std::uint16_t pid, const std::uint8_t* bytes, std::size_t n);
    TransferStatus read(std::uint16_t vid, std::uint16_t pid, std::uint8_t* buffer, std::size_t n);

    // Identity to look for when the selected device has disappeared, and how
    // long to wait for it (milliseconds). Unset: no re-selection. The
    // selected device's port, when known, is the one followed from now on.
    // Devices of that identity attached at the time of the call (other than
    // the selected one) are never re-selected, so a run cannot move to
    // another unit.
    void set_reselect_identity(std::optional<std::pair<std::uint16_t, std::uint16_t>> identity,
                               int waitMs = kDefaultReselectWaitMs);
    static constexpr int kDefaultReselectWaitMs = 5000;
    static constexpr int kReselectPollMs = 50;
    static constexpr int kGoneCheckMs = 100;
    static constexpr int kGoneCheckPollMs = 20;

    // Keep the device open between transfers instead of opening it per transfer.
    void set_keep_open(bool keepOpen);

    void set_trace(Trace* trace) { trace_ = trace; }
    Trace* trace() const { return trace_; }
    // Null: nobody watches.
    void set_observer(TransferObserver* observer) { observer_ = observer; }
    TransferObserver* observer() const { return observer_; }
    Clock& clock() const { return clock_; }
    HidBackend& backend() const { return backend_; }

    // Tries to open device `index`; tells whether this user may use it.
    Status probe_access(int index);

    // Match rule, exposed for listing tools: does `info` match the given
    // identity at the current required feature length?
    bool matches(const HidDeviceInfo& info, std::uint16_t vid, std::uint16_t pid, bool checkProductString,
                 std::string_view productString) const;

private:
    HidOpenResult openSelected();
    HidOpenResult reselect(HidOpenResult failed, bool onlyIfListed);
    bool selectedHasGone();
    // Bytes per transfer including the report ID byte, within the buffer.
    std::size_t featureLength() const;
    Status transfer(bool isWrite, std::uint8_t* report, std::size_t length);
    void tell(bool isWrite, const Status& outcome);

    HidBackend& backend_;
    Clock& clock_;
    Trace* trace_ = nullptr;
    TransferObserver* observer_ = nullptr;
    int requiredFeatureLength_ = 9;
    std::vector<HidDeviceInfo> devices_;
    std::string onlyPath_;
    std::uint16_t lastVid_ = 0, lastPid_ = 0, lastVersion_ = 0;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> reselectIdentity_;
    int reselectWaitMs_ = kDefaultReselectWaitMs;
    std::vector<std::string> bystanders_;  // paths re-selection must not take
    std::string followPort_;  // the selected device's USB port; empty: unknown
    bool keepOpen_ = false;
    std::unique_ptr<HidHandle> openHandle_;
};

}  // namespace isp
