#include "apps/uhid/UhidBridge.h"

#include <linux/uhid.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/base/Clock.h"
#include "sim/SimBackend.h"
#include "sim/SimDevice.h"

namespace isp::uhid {

namespace {

// BUS_USB of <linux/input.h>: hidapi lists a uhid device only on a bus it
// knows (a virtual-bus one is skipped).
constexpr std::uint16_t kBusUsb = 0x03;
// While the simulated device is away after a restart, how often to look
// whether it is back (it comes back after its gone time, typically 300 ms).
constexpr int kAwayPollMs = 20;
// While a leaving device waits for the host to close it.
constexpr int kLeavingPollMs = 10;

void copyText(std::uint8_t* to, std::size_t size, const std::string& text) {
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(to, text.data(), n);
    to[n] = 0;
}

}  // namespace

std::vector<std::uint8_t> featureReportDescriptor(const HidDeviceInfo& info) {
    const int dataBytes = info.feature_report_length - 1;
    if (dataBytes < 1 || dataBytes > 0xFFFF) return {};
    std::vector<std::uint8_t> d;
    d.insert(d.end(), {0x06, static_cast<std::uint8_t>(info.usage_page & 0xFF),
                       static_cast<std::uint8_t>(info.usage_page >> 8)});  // Usage Page (16-bit)
    d.insert(d.end(), {0x0A, static_cast<std::uint8_t>(info.usage & 0xFF),
                       static_cast<std::uint8_t>(info.usage >> 8)});  // Usage (16-bit)
    d.insert(d.end(), {0xA1, 0x01});  // Collection (Application)
    if (info.feature_report_id > 0 && info.feature_report_id <= 0xFF)
        d.insert(d.end(), {0x85, static_cast<std::uint8_t>(info.feature_report_id)});  // Report ID
    d.insert(d.end(), {0x09, 0x01});        // Usage (1)
    d.insert(d.end(), {0x15, 0x00});        // Logical Minimum (0)
    d.insert(d.end(), {0x26, 0xFF, 0x00});  // Logical Maximum (255)
    d.insert(d.end(), {0x75, 0x08});        // Report Size (8 bits)
    if (dataBytes <= 0xFF)
        d.insert(d.end(), {0x95, static_cast<std::uint8_t>(dataBytes)});  // Report Count
    else
        d.insert(d.end(), {0x96, static_cast<std::uint8_t>(dataBytes & 0xFF), static_cast<std::uint8_t>(dataBytes >> 8)});
    d.insert(d.end(), {0xB1, 0x02});  // Feature (Data, Variable, Absolute)
    d.push_back(0xC0);                // End Collection
    return d;
}

UhidBridge::UhidBridge(int fd, sim::SimBackend& backend, sim::SimDevice& device)
    : fd_(fd), backend_(backend), device_(device) {}

UhidBridge::~UhidBridge() {
    if (created_) (void)destroy();
    if (fd_ >= 0) ::close(fd_);
}

Status UhidBridge::send(const void* event, std::size_t size) {
    for (;;) {
        const ssize_t n = ::write(fd_, event, size);
        if (n == static_cast<ssize_t>(size)) return {};
        if (n < 0 && errno == EINTR) continue;
        return fail(ErrorCode::Io, std::string("writing to the uhid device failed: ") +
                                       (n < 0 ? std::strerror(errno) : "short write"));
    }
}

Status UhidBridge::create(const HidDeviceInfo& info) {
    const std::vector<std::uint8_t> descriptor = featureReportDescriptor(info);
    if (descriptor.empty() || descriptor.size() > HID_MAX_DESCRIPTOR_SIZE)
        return fail(ErrorCode::InvalidInput,
                    "a feature report of " + std::to_string(info.feature_report_length) + " bytes cannot be described");
    uhid_event ev{};
    ev.type = UHID_CREATE2;
    uhid_create2_req& c = ev.u.create2;
    // The name is what hidapi gives as the product string of a device without
    // a USB parent.
    copyText(c.name, sizeof c.name, info.product);
    copyText(c.phys, sizeof c.phys, "isptool-uhid/" + info.path);
    copyText(c.uniq, sizeof c.uniq, info.serial);
    c.rd_size = static_cast<std::uint16_t>(descriptor.size());
    c.bus = kBusUsb;
    c.vendor = info.vid;
    c.product = info.pid;
    c.version = info.release;
    c.country = 0;
    std::memcpy(c.rd_data, descriptor.data(), descriptor.size());
    if (Status sent = send(&ev, sizeof ev); !sent) return sent;
    created_ = true;
    current_ = info;
    restartsAtCreate_ = device_.counters().restarts;
    hostOpen_ = false;
    leavingSinceUs_ = -1;
    ++counts_.creates;
    return {};
}

Status UhidBridge::destroy() {
    handle_.reset();
    created_ = false;
    leavingSinceUs_ = -1;
    ++counts_.destroys;
    uhid_event ev{};
    ev.type = UHID_DESTROY;
    return send(&ev, sizeof ev);
}

Status UhidBridge::sync() {
    const std::optional<HidDeviceInfo> now = device_.info();
    if (created_) {
        // Gone, or back as another node, or restarted in place: the kernel
        // device of the old appearance leaves first.
        const bool same = now && now->path == current_.path && device_.counters().restarts == restartsAtCreate_;
        if (same) return {};
        const std::int64_t nowUs = backend_.clock().nowMicros();
        if (!leaving()) leavingSinceUs_ = nowUs;
        if (hostOpen_ && nowUs - leavingSinceUs_ < static_cast<std::int64_t>(kLeaveGraceMs) * 1000) return {};
        if (Status s = destroy(); !s) return s;
    }
    if (now) return create(*now);
    return {};
}

int UhidBridge::waitMs() const {
    if (!created_) return kAwayPollMs;
    return leaving() ? kLeavingPollMs : -1;
}

HidHandle* UhidBridge::handle() {
    if (!handle_) {
        HidOpenResult opened = backend_.open(current_.path);
        if (opened.error != HidError::None) return nullptr;
        handle_ = std::move(opened.handle);
    }
    return handle_.get();
}

Status UhidBridge::onGetReport(std::uint32_t id, std::uint8_t reportNumber, std::uint8_t reportType) {
    ++counts_.getReports;
    uhid_event ev{};
    ev.type = UHID_GET_REPORT_REPLY;
    uhid_get_report_reply_req& r = ev.u.get_report_reply;
    r.id = id;
    const std::size_t length = static_cast<std::size_t>(std::clamp(current_.feature_report_length, 1, UHID_DATA_MAX));
    HidError e = HidError::Io;
    // A device answers only for the report it has.
    if (reportType == UHID_FEATURE_REPORT && reportNumber == current_.feature_report_id) {
        if (HidHandle* h = handle()) {
            r.data[0] = reportNumber;
            e = h->getFeature(r.data, length);
        }
    }
    if (e != HidError::None) {
        handle_.reset();
        if (device_.muted()) {
            ++counts_.unanswered;
            return {};
        }
        ++counts_.failedReports;
        r.err = EIO;
        r.size = 0;
        std::memset(r.data, 0, sizeof r.data);
    } else {
        r.err = 0;
        r.size = static_cast<std::uint16_t>(length);
    }
    return send(&ev, sizeof ev);
}

Status UhidBridge::onSetReport(std::uint32_t id, std::uint8_t reportType, const std::uint8_t* data, std::size_t size) {
    ++counts_.setReports;
    HidError e = HidError::Io;
    if (reportType == UHID_FEATURE_REPORT && size > 0) {
        if (HidHandle* h = handle()) e = h->setFeature(data, size);
    }
    if (e != HidError::None) {
        handle_.reset();
        ++counts_.failedReports;
    }
    uhid_event ev{};
    ev.type = UHID_SET_REPORT_REPLY;
    ev.u.set_report_reply.id = id;
    ev.u.set_report_reply.err = e == HidError::None ? 0 : EIO;
    return send(&ev, sizeof ev);
}

Status UhidBridge::handleEvent() {
    // The kernel sends whole events; a shorter one is zero-extended, as the
    // uhid interface asks of user space.
    uhid_event ev{};
    ssize_t n;
    do n = ::read(fd_, &ev, sizeof ev);
    while (n < 0 && errno == EINTR);
    if (n < 0) return fail(ErrorCode::Io, std::string("reading from the uhid device failed: ") + std::strerror(errno));
    if (n == 0) return fail(ErrorCode::Io, "the uhid device was closed");
    if (static_cast<std::size_t>(n) < sizeof ev.type) return fail(ErrorCode::Io, "short event from the uhid device");
    if ((ev.type == UHID_GET_REPORT || ev.type == UHID_SET_REPORT) && created_ && leaving()) {
        // The host kept the node open and asks again: the device has gone
        // from under it; the kernel fails the request.
        ++counts_.failedReports;
        return destroy();
    }
    switch (ev.type) {
        case UHID_OPEN:
            hostOpen_ = true;
            break;
        case UHID_CLOSE:
            hostOpen_ = false;
            break;
        case UHID_GET_REPORT:
            if (!created_) break;
            return onGetReport(ev.u.get_report.id, ev.u.get_report.rnum, ev.u.get_report.rtype);
        case UHID_SET_REPORT: {
            if (!created_) break;
            const std::size_t size = std::min<std::size_t>(ev.u.set_report.size, UHID_DATA_MAX);
            return onSetReport(ev.u.set_report.id, ev.u.set_report.rtype, ev.u.set_report.data, size);
        }
        default:
            break;
    }
    ++counts_.otherEvents;
    return {};
}

}  // namespace isp::uhid
