#include "core/link/HidTransport.h"

#include "core/base/Text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/base/Clock.h"
#include "core/link/Trace.h"

namespace isp {

const char* hidErrorText(HidError e) {
    switch (e) {
        case HidError::None: return "no error";
        case HidError::NotFound: return "device not found";
        case HidError::AccessDenied: return "permission denied";
        case HidError::Io: return "transfer failed";
    }
    return "unknown error";
}

Error transferError(HidError error, std::string_view detail) {
    const ErrorCode code = error == HidError::NotFound       ? ErrorCode::NotFound
                           : error == HidError::AccessDenied ? ErrorCode::PermissionDenied
                                                             : ErrorCode::Io;
    return Error{code, std::string(hidErrorText(error)) + ": " + std::string(detail)};
}

HidTransport::HidTransport(HidBackend& backend, Clock& clock) : backend_(backend), clock_(clock) {}

void HidTransport::set_report_length(int reportLength) { requiredFeatureLength_ = reportLength + 1; }

bool HidTransport::matches(const HidDeviceInfo& info, std::uint16_t vid, std::uint16_t pid, bool checkProductString,
                           std::string_view productString) const {
    if (info.vid != vid || info.pid != pid) return false;
    if (info.feature_report_length != requiredFeatureLength_ || info.feature_report_id != 0) return false;
    if (checkProductString && !equalsNoCase(info.product, productString)) return false;
    return true;
}

int HidTransport::find_devices(std::uint16_t vid, std::uint16_t pid, bool checkProductString,
                               std::string_view productString) {
    openHandle_.reset();
    lastVid_ = vid;
    lastPid_ = pid;
    for (HidInterfaceClass cls : {HidInterfaceClass::Hid, HidInterfaceClass::Mouse, HidInterfaceClass::Keyboard}) {
        devices_.clear();
        for (const HidDeviceInfo& info : backend_.enumerate(cls)) {
            if (info.vid != vid || info.pid != pid) continue;
            if (!onlyPath_.empty() && info.path != onlyPath_) continue;
            lastVid_ = info.vid;
            lastPid_ = info.pid;
            lastVersion_ = info.release;
            if (!matches(info, vid, pid, checkProductString, productString)) continue;
            if (static_cast<int>(devices_.size()) < kMaxDevices) devices_.push_back(info);
        }
        if (!devices_.empty()) return device_count();
    }
    return 0;
}

bool HidTransport::device_path(std::string& out, int index) const {
    if (index < 0 || index >= device_count()) return false;
    out = devices_[static_cast<std::size_t>(index)].path;
    return true;
}

const HidDeviceInfo* HidTransport::device(int index) const {
    if (index < 0 || index >= device_count()) return nullptr;
    return &devices_[static_cast<std::size_t>(index)];
}

void HidTransport::set_reselect_identity(std::optional<std::pair<std::uint16_t, std::uint16_t>> identity,
                                         int waitMs) {
    reselectIdentity_ = identity;
    reselectWaitMs_ = waitMs;
    // Other devices of that identity already attached now are not the one
    // that will come back: never switch a run over to them.
    bystanders_.clear();
    followPort_.clear();
    if (!identity) return;
    const std::string selected = devices_.empty() ? std::string() : devices_.front().path;
    if (!devices_.empty()) followPort_ = devices_.front().port;
    for (HidInterfaceClass cls : {HidInterfaceClass::Hid, HidInterfaceClass::Mouse, HidInterfaceClass::Keyboard}) {
        for (const HidDeviceInfo& info : backend_.enumerate(cls)) {
            if (info.path != selected && matches(info, identity->first, identity->second, false, {}))
                bystanders_.push_back(info.path);
        }
    }
}

void HidTransport::set_keep_open(bool keepOpen) {
    keepOpen_ = keepOpen;
    if (!keepOpen_) openHandle_.reset();
}

Status HidTransport::probe_access(int index) {
    const HidDeviceInfo* info = device(index);
    if (!info) return std::unexpected(transferError(HidError::NotFound, "no such device"));
    const HidOpenResult r = backend_.open(info->path);
    if (r.error != HidError::None) return std::unexpected(transferError(r.error, r.detail));
    return {};
}

HidOpenResult HidTransport::openSelected() {
    if (devices_.empty()) {
        HidOpenResult r;
        r.error = HidError::NotFound;
        r.detail = "no device selected (no matching HID device was found)";
        return r;
    }
    HidOpenResult r = backend_.open(devices_.front().path);
    if (r.error == HidError::None && reselectIdentity_ && !followPort_.empty()) {
        // The node may have gone to another unit while ours restarted.
        const std::string port = backend_.portOf(devices_.front().path);
        if (!port.empty() && port != followPort_) {
            r.handle.reset();
            r.error = HidError::NotFound;
            r.detail = devices_.front().path + " is now the device at USB port " + port + ", not " + followPort_;
        }
    }
    if (r.error == HidError::None || !reselectIdentity_) return r;
    if (r.error == HidError::NotFound) return reselect(std::move(r), false);
    // The kernel often gives the restarted device the node number it had
    // before, and udev grants access a moment after the node appears: a
    // refused node that now carries the boot-loader identity is worth waiting
    // for. Any other refused device is reported at once.
    if (r.error == HidError::AccessDenied) return reselect(std::move(r), true);
    return r;
}

// The selected device has gone (or refuses us). After the boot command a
// device restarts and comes back as a new node under its boot-loader
// identity; udev may grant access a moment after the node appears. Wait for
// both, within a bound. `onlyIfListed`: give up at once when no device of
// that identity is listed.
HidOpenResult HidTransport::reselect(HidOpenResult failed, bool onlyIfListed) {
    const auto [vid, pid] = *reselectIdentity_;
    const std::int64_t deadline = clock_.nowMicros() + static_cast<std::int64_t>(reselectWaitMs_) * 1000;
    HidOpenResult lastSeen;
    lastSeen.error = failed.error;
    lastSeen.detail = failed.error == HidError::NotFound ? "device did not come back as " + usbIdText(vid, pid) +
                                                               " within " + std::to_string(reselectWaitMs_) + " ms"
                                                         : std::move(failed.detail);
    for (;;) {
        // Read before looking, so that the look which ends the wait is made
        // after the deadline: time may pass in large steps while this thread
        // waits for a CPU (or, in virtual time, while another unit's waits
        // run), and a look made before such a step says nothing about the end.
        const bool lastLook = clock_.nowMicros() >= deadline;
        bool listed = false;
        for (HidInterfaceClass cls : {HidInterfaceClass::Hid, HidInterfaceClass::Mouse, HidInterfaceClass::Keyboard}) {
            for (const HidDeviceInfo& info : backend_.enumerate(cls)) {
                if (!matches(info, vid, pid, false, {})) continue;
                if (!followPort_.empty()) {
                    if (info.port != followPort_) continue;
                } else if (std::find(bystanders_.begin(), bystanders_.end(), info.path) != bystanders_.end()) {
                    continue;
                }
                listed = true;
                HidOpenResult probe = backend_.open(info.path);
                if (probe.error == HidError::None) {
                    devices_.front() = info;
                    lastVid_ = info.vid;
                    lastPid_ = info.pid;
                    lastVersion_ = info.release;
                    return probe;
                }
                lastSeen.error = probe.error;
                lastSeen.detail = std::move(probe.detail);
            }
        }
        if (onlyIfListed && !listed) break;
        if (lastLook) break;
        clock_.sleepMs(kReselectPollMs);
    }
    return lastSeen;
}

// After a transfer failed with an I/O error: has the selected node gone? Its
// removal may still be under way when the error arrives, so look again for a
// short while; a node that opens stays "there".
bool HidTransport::selectedHasGone() {
    const std::string path = devices_.front().path;
    const std::int64_t deadline = clock_.nowMicros() + static_cast<std::int64_t>(kGoneCheckMs) * 1000;
    for (;;) {
        const HidOpenResult r = backend_.open(path);
        if (r.error == HidError::NotFound) return true;
        if (r.error != HidError::None || clock_.nowMicros() >= deadline) return false;
        clock_.sleepMs(kGoneCheckPollMs);
    }
}

std::size_t HidTransport::featureLength() const {
    const int length = devices_.empty() ? requiredFeatureLength_ : devices_.front().feature_report_length;
    return static_cast<std::size_t>(std::clamp(length, 1, static_cast<int>(kBufferSize)));
}

Status HidTransport::transfer(bool isWrite, std::uint8_t* report, std::size_t length) {
    for (int attempt = 0;; ++attempt) {
        std::unique_ptr<HidHandle> fresh;
        HidHandle* handle = openHandle_.get();
        const bool usedKept = handle != nullptr;
        if (!handle) {
            HidOpenResult opened = openSelected();
            if (opened.error != HidError::None) return std::unexpected(transferError(opened.error, opened.detail));
            fresh = std::move(opened.handle);
            handle = fresh.get();
        }
        const HidError e =
            isWrite ? handle->setFeature(report, length) : handle->getFeature(report, length);
        if (e == HidError::None) {
            if (keepOpen_ && fresh) openHandle_ = std::move(fresh);
            return {};
        }
        // Let go of the node before looking whether it has gone.
        fresh.reset();
        openHandle_.reset();
        HidError failure = e;
        if (failure == HidError::Io && attempt == 0 && !usedKept && reselectIdentity_ && selectedHasGone())
            failure = HidError::NotFound;
        // One more try on a fresh open: a kept handle may be stale after a
        // re-enumeration, and a device that vanished under the transfer may
        // be back under its boot-loader identity.
        const bool retry = attempt == 0 && (usedKept || (failure == HidError::NotFound && reselectIdentity_));
        if (!retry) {
            return std::unexpected(transferError(
                failure, std::string(isWrite ? "set-feature" : "get-feature") + " failed on " + devices_.front().path));
        }
    }
}

void HidTransport::tell(bool isWrite, const Status& outcome) {
    if (observer_) observer_->transferred(isWrite, outcome);
}

TransferStatus HidTransport::write(std::uint16_t, std::uint16_t, const std::uint8_t* bytes, std::size_t n) {
    std::uint8_t report[kBufferSize] = {};
    const std::size_t length = featureLength();
    const std::size_t count = std::min(n, length - 1);
    if (count) std::memcpy(report + 1, bytes, count);
    Status sent = transfer(true, report, length);
    if (trace_) trace_->transfer(true, sent.has_value(), report + 1, length - 1);
    tell(true, sent);
    return sent;
}

TransferStatus HidTransport::read(std::uint16_t, std::uint16_t, std::uint8_t* buffer, std::size_t n) {
    std::uint8_t report[kBufferSize] = {};
    const std::size_t length = featureLength();
    Status received = transfer(false, report, length);
    const std::size_t count = std::min(n, length - 1);
    if (received && count) std::memcpy(buffer, report + 1, count);
    if (trace_) trace_->transfer(false, received.has_value(), report + 1, length - 1);
    tell(false, received);
    return received;
}

}  // namespace isp
