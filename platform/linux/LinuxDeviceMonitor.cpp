/*
 * Turns USB plug and unplug notices into DeviceEvents, read either through libudev or straight
 * from a kernel netlink socket. start() settles on one source and records it in running_, which
 * fd(), name() and drain() then switch on. Until a start succeeds, fd() gives -1 and drain() an
 * empty list. A caller waits for fd() to become readable and then calls drain(), which reads until
 * the source has nothing left. libudev is loaded at run time, so the kernel source works on a
 * system that lacks it.
 */
#include "platform/linux/LinuxDeviceMonitor.h"

#include <libudev.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <string_view>

#include "core/base/SharedLibrary.h"
#include "platform/linux/Uevent.h"

namespace isp {

namespace {

// Where a running udev daemon listens; without it udev's monitor hears nothing.
constexpr const char* kUdevControl = "/run/udev/control";
// The kernel sends its uevents to this multicast group.
constexpr unsigned kKernelGroup = 1;
// Larger than any uevent the kernel builds (its environment buffer is 2 KiB).
constexpr std::size_t kMessageSize = 8192;

std::string errnoText(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// Reads errno, as errnoText does, so both must run before any call that could overwrite it.
ErrorCode codeOfErrno() { return errno == EACCES || errno == EPERM ? ErrorCode::PermissionDenied : ErrorCode::Io; }

// libudev's functions, from the library loaded when a monitor first starts
// on udev (SharedLibrary.h says why).
struct UdevFunctions {
    // Each pointer takes its type from libudev's own header, so a call with wrong arguments fails
    // to compile even though the function is looked up by name at run time.
    decltype(&::udev_new) newContext = nullptr;
    decltype(&::udev_unref) unref = nullptr;
    decltype(&::udev_monitor_new_from_netlink) monitorNewFromNetlink = nullptr;
    decltype(&::udev_monitor_filter_add_match_subsystem_devtype) monitorFilterAddMatchSubsystemDevtype = nullptr;
    decltype(&::udev_monitor_enable_receiving) monitorEnableReceiving = nullptr;
    decltype(&::udev_monitor_get_fd) monitorGetFd = nullptr;
    decltype(&::udev_monitor_receive_device) monitorReceiveDevice = nullptr;
    decltype(&::udev_monitor_unref) monitorUnref = nullptr;
    decltype(&::udev_device_get_action) deviceGetAction = nullptr;
    decltype(&::udev_device_get_syspath) deviceGetSyspath = nullptr;
    decltype(&::udev_device_unref) deviceUnref = nullptr;
};

class UdevLibrary {
public:
    // The library is loaded on the first call and kept for the life of the process. A failed load
    // is remembered too: later calls see the same ready() and failure() and do not try again.
    static const UdevLibrary& instance() {
        static const UdevLibrary library;
        return library;
    }
    bool ready() const { return ready_; }
    const std::string& failure() const { return library_.failure(); }
    const UdevFunctions& call() const { return call_; }

private:
    UdevLibrary() : library_("libudev.so.1") {
        // The chain stops at the first name that cannot be bound and leaves the later pointers
        // null, so ready_ is true only when every function can be called.
        ready_ = library_.bind(call_.newContext, "udev_new") && library_.bind(call_.unref, "udev_unref") &&
                 library_.bind(call_.monitorNewFromNetlink, "udev_monitor_new_from_netlink") &&
                 library_.bind(call_.monitorFilterAddMatchSubsystemDevtype,
                               "udev_monitor_filter_add_match_subsystem_devtype") &&
                 library_.bind(call_.monitorEnableReceiving, "udev_monitor_enable_receiving") &&
                 library_.bind(call_.monitorGetFd, "udev_monitor_get_fd") &&
                 library_.bind(call_.monitorReceiveDevice, "udev_monitor_receive_device") &&
                 library_.bind(call_.monitorUnref, "udev_monitor_unref") &&
                 library_.bind(call_.deviceGetAction, "udev_device_get_action") &&
                 library_.bind(call_.deviceGetSyspath, "udev_device_get_syspath") &&
                 library_.bind(call_.deviceUnref, "udev_device_unref");
    }
    SharedLibrary library_;
    UdevFunctions call_;
    bool ready_ = false;
};

// Only called once ready() said yes.
const UdevFunctions& libudev() { return UdevLibrary::instance().call(); }

}  // namespace

// Owns the libudev objects of a running udev source. Members are destroyed in reverse order, so
// the monitor goes before the context it was made from. The deleters call through libudev(), which
// is why an object may only be filled after ready() said yes.
struct LinuxDeviceMonitor::Udev {
    struct Free {
        void operator()(udev* u) const { libudev().unref(u); }
        void operator()(udev_monitor* m) const { libudev().monitorUnref(m); }
        void operator()(udev_device* d) const { libudev().deviceUnref(d); }
    };
    std::unique_ptr<udev, Free> context;
    std::unique_ptr<udev_monitor, Free> monitor;
};

LinuxDeviceMonitor::LinuxDeviceMonitor(UeventSource source) : asked_(source) {}

LinuxDeviceMonitor::~LinuxDeviceMonitor() {
    // Only the kernel source sets socket_. The udev source's descriptor belongs to its monitor and
    // is closed when udev_ is freed.
    if (socket_ >= 0) ::close(socket_);
}

Status LinuxDeviceMonitor::start() {
    // A second start() succeeds without opening anything. After a failed one running_ is still
    // Automatic, so the caller may try again.
    if (running_ != UeventSource::Automatic) return {};
    switch (asked_) {
        case UeventSource::Udev: return startUdev();
        case UeventSource::Kernel: return startKernel();
        case UeventSource::Automatic: break;
    }
    // If udev fails here its error is dropped and the kernel source is tried, so the caller sees
    // only startKernel's result. A source asked for by name has no such fallback.
    if (::access(kUdevControl, F_OK) == 0 && startUdev()) return {};
    return startKernel();
}

Status LinuxDeviceMonitor::startUdev() {
    if (const UdevLibrary& library = UdevLibrary::instance(); !library.ready())
        return fail(ErrorCode::Io, "cannot use udev: " + library.failure());
    // Everything is built in a local object and moved into udev_ at the end. An early return
    // therefore frees what was made and leaves the monitor not started.
    auto u = std::make_unique<Udev>();
    u->context.reset(libudev().newContext());
    if (!u->context) return fail(ErrorCode::Io, "cannot create a udev context");
    u->monitor.reset(libudev().monitorNewFromNetlink(u->context.get(), "udev"));
    if (!u->monitor) return fail(ErrorCode::Io, "cannot create udev's device monitor");
    // The filter is set before receiving is enabled, so events of other subsystems do not queue up
    // first.
    int r = libudev().monitorFilterAddMatchSubsystemDevtype(u->monitor.get(), "usb", "usb_device");
    if (r >= 0) r = libudev().monitorEnableReceiving(u->monitor.get());
    if (r < 0) {
        // libudev returns a negative errno value, while the two helpers read errno. For example,
        // -EACCES is stored as EACCES and reported as PermissionDenied.
        errno = -r;
        return fail(codeOfErrno(), errnoText("cannot listen to udev's device events"));
    }
    udev_ = std::move(u);
    running_ = UeventSource::Udev;
    return {};
}

Status LinuxDeviceMonitor::startKernel() {
    // Non-blocking, so that drainKernel can read until the queue is empty without hanging, and
    // close-on-exec, so that programs started later do not inherit the socket.
    const int s = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (s < 0) return fail(codeOfErrno(), errnoText("cannot open a kernel uevent socket"));
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    // nl_groups is a bit mask, in which bit 0 stands for group 1. nl_pid stays 0, which lets the
    // kernel choose the socket's port number.
    address.nl_groups = kKernelGroup;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // The error is built before the socket is closed, because close may change errno.
        const Error e{codeOfErrno(), errnoText("cannot listen to the kernel's uevents")};
        ::close(s);
        return std::unexpected(e);
    }
    // A bigger buffer than the default, so a hub full of devices fits; the
    // system may cap it, which costs nothing more than a smaller buffer.
    const int size = 1 << 20;
    (void)::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    socket_ = s;
    running_ = UeventSource::Kernel;
    return {};
}

// The descriptor stays owned by this object: callers may poll it but must not close it.
int LinuxDeviceMonitor::fd() const {
    switch (running_) {
        case UeventSource::Udev: return libudev().monitorGetFd(udev_->monitor.get());
        case UeventSource::Kernel: return socket_;
        case UeventSource::Automatic: break;
    }
    return -1;
}

std::string LinuxDeviceMonitor::name() const {
    switch (running_ == UeventSource::Automatic ? asked_ : running_) {
        case UeventSource::Udev: return "udev";
        case UeventSource::Kernel: return "kernel uevent";
        case UeventSource::Automatic: break;
    }
    return "udev or kernel uevent";
}

std::vector<DeviceEvent> LinuxDeviceMonitor::drain() {
    switch (running_) {
        case UeventSource::Udev: return drainUdev();
        case UeventSource::Kernel: return drainKernel();
        case UeventSource::Automatic: break;
    }
    return {};
}

std::vector<DeviceEvent> LinuxDeviceMonitor::drainUdev() {
    std::vector<DeviceEvent> out;
    // The monitor's socket is non-blocking: null once nothing is left.
    while (std::unique_ptr<udev_device, Udev::Free> d{libudev().monitorReceiveDevice(udev_->monitor.get())}) {
        const char* action = libudev().deviceGetAction(d.get());
        const char* path = libudev().deviceGetSyspath(d.get());
        // Both strings belong to the device object, which is freed at the end of each turn of the
        // loop.
        if (!action || !path) continue;
        const std::string_view a(action);
        // The filter selects by device type, not by action, so bind, unbind and change events also
        // arrive here and are dropped.
        if (a == "add") out.push_back({DeviceChange::Arrival, path});
        else if (a == "remove") out.push_back({DeviceChange::Removal, path});
    }
    return out;
}

std::vector<DeviceEvent> LinuxDeviceMonitor::drainKernel() {
    std::vector<DeviceEvent> out;
    std::array<char, kMessageSize> buffer;
    for (;;) {
        sockaddr_nl sender{};
        iovec io{buffer.data(), buffer.size()};
        // The header is built afresh for each message, because recvmsg overwrites the name length
        // and the flags in it.
        msghdr message{};
        message.msg_name = &sender;
        message.msg_namelen = sizeof sender;
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        const ssize_t n = ::recvmsg(socket_, &message, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == ENOBUFS) continue;  // ENOBUFS: some were lost, read on
            break;                                              // EAGAIN: nothing left
        }
        // Only the kernel (port 0) speaks on this group; a cut message is not trusted.
        if (sender.nl_pid != 0 || (message.msg_flags & MSG_TRUNC) != 0) continue;
        // The span covers only the n bytes just received, so leftovers of a longer earlier message
        // in the reused buffer are not parsed. Messages about anything but a whole USB device give
        // no event.
        if (auto event = parseUsbUevent(std::span<const char>(buffer.data(), static_cast<std::size_t>(n))))
            out.push_back(std::move(*event));
    }
    return out;
}

std::unique_ptr<DeviceMonitor> makeLinuxDeviceMonitor() { return std::make_unique<LinuxDeviceMonitor>(); }

}  // namespace isp
