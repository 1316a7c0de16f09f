/*
 * Finds the HID devices that fit an identity and exchanges feature reports with the first of them.
 * find_devices() fills devices_; write() and read() then build a report and hand it to transfer(),
 * which uses the kept handle or opens the front entry through openSelected(). If that node has
 * gone and a reselect identity is set, reselect() waits for the device to come back and replaces
 * the front entry. A search must therefore come before a transfer, and a new report length counts
 * only for searches made after it.
 */
#include "engine/HidTransport.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/Clock.h"
#include "engine/Trace.h"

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

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts matter: std::tolower is undefined for a negative char, which a byte above 0x7F
        // can be.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

namespace {
std::string hexId(std::uint16_t vid, std::uint16_t pid) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X:%04X", vid, pid);
    return buf;
}
}  // namespace

HidTransport::HidTransport(HidBackend& backend, Clock& clock) : backend_(backend), clock_(clock) {}

// The extra byte is the report ID that precedes the payload, so a 64-byte report needs a feature
// length of 65.
void HidTransport::set_report_length(int reportLength) { requiredFeatureLength_ = reportLength + 1; }

bool HidTransport::matches(const HidDeviceInfo& info, std::uint16_t vid, std::uint16_t pid, bool checkProductString,
                           std::string_view productString) const {
    if (info.vid != vid || info.pid != pid) return false;
    // The report ID has to be 0 because write() and read() leave the first byte of their buffer at
    // zero.
    if (info.feature_report_length != requiredFeatureLength_ || info.feature_report_id != 0) return false;
    if (checkProductString && !equalsIgnoreCase(info.product, productString)) return false;
    return true;
}

// Stops at the first interface class with a match, so indexes refer to nodes of a single class.
// Returns 0 with an empty list when no class has one.
int HidTransport::find_devices(std::uint16_t vid, std::uint16_t pid, bool checkProductString,
                               std::string_view productString) {
    // A kept handle belongs to the previous selection; left open, it would take the next transfers
    // instead of the device found here.
    openHandle_.reset();
    lastVid_ = vid;
    lastPid_ = pid;
    for (HidInterfaceClass cls : {HidInterfaceClass::Hid, HidInterfaceClass::Mouse, HidInterfaceClass::Keyboard}) {
        devices_.clear();
        for (const HidDeviceInfo& info : backend_.enumerate(cls)) {
            if (info.vid != vid || info.pid != pid) continue;
            lastVid_ = info.vid;
            lastPid_ = info.pid;
            // Recorded before the full match, so the version is known even for a node whose report
            // length or product string rules it out.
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

// The pointer refers into devices_: the next search invalidates it, and a reselect overwrites the
// first entry in place.
const HidDeviceInfo* HidTransport::device(int index) const {
    if (index < 0 || index >= device_count()) return nullptr;
    return &devices_[static_cast<std::size_t>(index)];
}

void HidTransport::set_reselect_identity(std::optional<std::pair<std::uint16_t, std::uint16_t>> identity,
                                         int waitMs) {
    reselectIdentity_ = identity;
    reselectWaitMs_ = waitMs;
}

void HidTransport::set_keep_open(bool keepOpen) {
    keepOpen_ = keepOpen;
    if (!keepOpen_) openHandle_.reset();
}

void HidTransport::fail(HidError e, std::string detail) {
    lastError_.error = e;
    lastError_.detail = std::move(detail);
}

// Opens the node just to learn the outcome; the handle is dropped on return, and neither
// openHandle_ nor lastError_ changes.
TransportStatus HidTransport::probe_access(int index) {
    const HidDeviceInfo* info = device(index);
    if (!info) return {HidError::NotFound, "no such device"};
    HidOpenResult r = backend_.open(info->path);
    return {r.error, r.detail};
}

HidOpenResult HidTransport::openSelected() {
    if (devices_.empty()) {
        HidOpenResult r;
        r.error = HidError::NotFound;
        r.detail = "no device selected (no matching HID device was found)";
        return r;
    }
    HidOpenResult r = backend_.open(devices_.front().path);
    // Only a vanished node is worth waiting for; a refused permission or an I/O error is reported
    // at once.
    if (r.error == HidError::NotFound && reselectIdentity_) {
        TransportStatus why = reselect();
        // reselect() closed its probe handle, so the node is opened again, and this second open
        // can still fail.
        if (why.error == HidError::None) return backend_.open(devices_.front().path);
        r.error = why.error;
        r.detail = std::move(why.detail);
    }
    return r;
}

// The selected device has gone. After the boot command a device restarts and
// comes back as a new node under its boot-loader identity; udev may grant
// access a moment after the node appears. Wait for both, within a bound.
TransportStatus HidTransport::reselect() {
    const auto [vid, pid] = *reselectIdentity_;
    const std::int64_t deadline = clock_.nowMicros() + static_cast<std::int64_t>(reselectWaitMs_) * 1000;
    // This text is returned if no node of that identity shows up. A node that appears but cannot
    // be opened replaces it with its own error, so a permission problem is not reported as a
    // missing device.
    TransportStatus lastSeen{HidError::NotFound, "device did not come back as " + hexId(vid, pid) + " within " +
                                                     std::to_string(reselectWaitMs_) + " ms"};
    for (;;) {
        for (HidInterfaceClass cls :
             {HidInterfaceClass::Hid, HidInterfaceClass::Mouse, HidInterfaceClass::Keyboard}) {
            for (const HidDeviceInfo& info : backend_.enumerate(cls)) {
                if (!matches(info, vid, pid, false, {})) continue;
                HidOpenResult probe = backend_.open(info.path);
                if (probe.error == HidError::None) {
                    // Replaced only after a successful open. The entry exists because
                    // openSelected() returns early on an empty list.
                    devices_.front() = info;
                    lastVid_ = info.vid;
                    lastPid_ = info.pid;
                    lastVersion_ = info.release;
                    return {};
                }
                lastSeen = {probe.error, probe.detail};
            }
        }
        // Tested after a full pass, so a wait of 0 ms still looks once. The last pass can end
        // somewhat later than the deadline.
        if (clock_.nowMicros() >= deadline) break;
        clock_.sleepMs(kReselectPollMs);
    }
    return lastSeen;
}

// `featureLength` counts the report ID byte. Without keepOpen_, the handle lives in `opened` and
// closes at the end of the attempt.
bool HidTransport::transfer(bool isWrite, std::uint8_t* report, std::size_t featureLength) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        HidOpenResult opened;
        HidHandle* handle = openHandle_.get();
        if (!handle) {
            opened = openSelected();
            if (opened.error != HidError::None) {
                fail(opened.error, opened.detail);
                return false;
            }
            handle = opened.handle.get();
        }
        const HidError e = isWrite ? handle->setFeature(report, featureLength) : handle->getFeature(report, featureLength);
        if (keepOpen_ && opened.handle) openHandle_ = std::move(opened.handle);
        if (e == HidError::None) {
            lastError_ = {};
            return true;
        }
        // A kept handle may be stale after a re-enumeration: reopen once.
        const bool wasKept = keepOpen_ && !opened.handle && openHandle_;
        openHandle_.reset();
        if (!wasKept) {
            fail(e, std::string(isWrite ? "set-feature" : "get-feature") + " failed on " + devices_.front().path);
            return false;
        }
    }
    return false;
}

// The two ids are ignored; the report goes to the selected device. With a feature length of 65, 8
// bytes land at offsets 1 to 8 and the other 56 go out as zeros, while input beyond 64 bytes is
// cut without an error.
bool HidTransport::write(std::uint16_t, std::uint16_t, const std::uint8_t* bytes, std::size_t n) {
    std::uint8_t report[kBufferSize] = {};
    const std::size_t featureLength =
        devices_.empty() ? static_cast<std::size_t>(requiredFeatureLength_)
                         : static_cast<std::size_t>(std::clamp(devices_.front().feature_report_length, 1,
                                                               static_cast<int>(kBufferSize)));
    const std::size_t count = std::min(n, featureLength - 1);
    std::memcpy(report + 1, bytes, count);
    const bool ok = transfer(true, report, featureLength);
    if (trace_) trace_->transfer(true, ok, report + 1, featureLength - 1);
    return ok;
}

bool HidTransport::read(std::uint16_t, std::uint16_t, std::uint8_t* buffer, std::size_t n) {
    std::uint8_t report[kBufferSize] = {};
    const std::size_t featureLength =
        devices_.empty() ? static_cast<std::size_t>(requiredFeatureLength_)
                         : static_cast<std::size_t>(std::clamp(devices_.front().feature_report_length, 1,
                                                               static_cast<int>(kBufferSize)));
    const bool ok = transfer(false, report, featureLength);
    // On failure the caller's buffer stays untouched. If `n` exceeds the payload, the bytes after
    // the payload are left as they were.
    if (ok) std::memcpy(buffer, report + 1, std::min(n, featureLength - 1));
    if (trace_) trace_->transfer(false, ok, report + 1, featureLength - 1);
    return ok;
}

}  // namespace isp
