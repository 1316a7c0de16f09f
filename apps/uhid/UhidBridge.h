// One simulated device made a real HID device of the running kernel through
// /dev/uhid: the kernel's hidraw node, hidapi and our hidraw backend then see
// it as they would see hardware.
//
// The kernel device follows the simulated one. It is created (UHID_CREATE2)
// while the simulated device is present, under the identity it has in its
// current mode, with a report descriptor of one feature report of the
// device's feature length; it is destroyed (UHID_DESTROY) when the simulated
// device goes (restart after the boot command or return to user mode,
// vanish fault) and created again when it is back, as a USB device leaves
// the bus and enumerates anew.
//
// Leaving waits for the host to let go: uhid fails a request whose answer
// the host has not collected yet when the device is destroyed (EIO), even
// if the answer was sent, while a real device completes the transfer that
// carried its restart command before it drops off the bus. So a device that
// restarts stays until the host has closed the node (UHID_CLOSE), at most
// kLeaveGraceMs; a request in that time finds it gone.
//
// Feature transfers: the kernel hands over SET_REPORT and GET_REPORT
// requests; their data begins with the report ID byte (00 for a device
// without IDs), which is exactly the byte order of HidHandle, so the data
// passes through unchanged. A GET_REPORT answer must begin with that byte
// too, or hidapi returns the report shifted by one byte. Every request is
// answered (error EIO when the simulated device fails it) except a get-report
// the device's mute-read fault swallows: the kernel then gives up on its own.
//
// The bridge does not own the fd's lifetime beyond closing it at the end; the
// fd may be anything that keeps the packet boundaries of /dev/uhid (tests
// use a SOCK_SEQPACKET socket pair and play the kernel).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Result.h"
#include "core/link/HidBackend.h"

namespace isp::sim {
class SimBackend;
class SimDevice;
}  // namespace isp::sim

namespace isp::uhid {

// Report descriptor with the usage page and usage of `info` and one feature
// report of info.feature_report_length - 1 data bytes, behind
// info.feature_report_id when that is not 0. Empty when the length does not
// leave at least one data byte.
std::vector<std::uint8_t> featureReportDescriptor(const HidDeviceInfo& info);

struct BridgeCounts {
    int creates = 0;
    int destroys = 0;
    int setReports = 0;
    int getReports = 0;
    int failedReports = 0;  // answered with an error
    int unanswered = 0;     // left without an answer (mute-read)
    int otherEvents = 0;    // start, stop, open, close, output
};

class UhidBridge {
public:
    static constexpr int kLeaveGraceMs = 1000;

    // Takes `fd` (closed by the destructor, after destroying the kernel
    // device). `device` is one device of `backend`.
    UhidBridge(int fd, sim::SimBackend& backend, sim::SimDevice& device);
    ~UhidBridge();
    UhidBridge(const UhidBridge&) = delete;
    UhidBridge& operator=(const UhidBridge&) = delete;

    int fd() const { return fd_; }
    bool created() const { return created_; }
    const BridgeCounts& counts() const { return counts_; }
    // Identity and path of the simulated device the kernel device stands for
    // now (meaningful while created()).
    const HidDeviceInfo& current() const { return current_; }

    // Creates or destroys the kernel device so that it matches the simulated
    // one. Call it before waiting for the fd and after every event. Io when
    // the fd refuses an event.
    Status sync();
    // Milliseconds the caller may wait for the fd before the next sync():
    // short while the simulated device is away and expected back, -1 (no
    // limit) otherwise.
    int waitMs() const;
    // Reads one event from the fd and answers it. Call when the fd is
    // readable. Io when the fd fails or is closed.
    Status handleEvent();

private:
    Status create(const HidDeviceInfo& info);
    Status destroy();
    Status send(const void* event, std::size_t size);
    Status onGetReport(std::uint32_t id, std::uint8_t reportNumber, std::uint8_t reportType);
    Status onSetReport(std::uint32_t id, std::uint8_t reportType, const std::uint8_t* data, std::size_t size);
    HidHandle* handle();
    bool leaving() const { return leavingSinceUs_ >= 0; }

    int fd_;
    sim::SimBackend& backend_;
    sim::SimDevice& device_;
    bool created_ = false;
    HidDeviceInfo current_;
    int restartsAtCreate_ = 0;
    bool hostOpen_ = false;          // between UHID_OPEN and UHID_CLOSE
    std::int64_t leavingSinceUs_ = -1;  // the simulated device has gone; the kernel one waits for the host
    std::unique_ptr<HidHandle> handle_;
    BridgeCounts counts_;
};

}  // namespace isp::uhid
