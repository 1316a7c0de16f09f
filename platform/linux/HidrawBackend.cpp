#include "platform/linux/HidrawBackend.h"

#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <set>

#include "core/base/Text.h"
#include "core/base/Utf8.h"
#include "core/link/AccessRule.h"
#include "platform/linux/ReportDescriptor.h"
#include "core/base/SharedLibrary.h"

namespace isp {

namespace {

// hidapi's functions, from libhidapi-hidraw loaded at the first device
// command (SharedLibrary.h says why).
struct HidapiFunctions {
    decltype(&::hid_init) init = nullptr;
    decltype(&::hid_exit) exit = nullptr;
    decltype(&::hid_enumerate) enumerate = nullptr;
    decltype(&::hid_free_enumeration) freeEnumeration = nullptr;
    decltype(&::hid_open_path) openPath = nullptr;
    decltype(&::hid_close) close = nullptr;
    decltype(&::hid_send_feature_report) sendFeatureReport = nullptr;
    decltype(&::hid_get_feature_report) getFeatureReport = nullptr;
    decltype(&::hid_error) error = nullptr;
};

// hidapi keeps process-wide state: load and initialise it once, release it
// at exit.
class HidapiLibrary {
public:
    static HidapiLibrary& instance() {
        static HidapiLibrary library;
        return library;
    }
    ~HidapiLibrary() {
        if (ready_) call_.exit();
    }
    bool ready() const { return ready_; }
    const std::string& failure() const { return failure_; }
    const HidapiFunctions& call() const { return call_; }

private:
    HidapiLibrary() : library_("libhidapi-hidraw.so.0") {
        const bool bound = library_.bind(call_.init, "hid_init") && library_.bind(call_.exit, "hid_exit") &&
                           library_.bind(call_.enumerate, "hid_enumerate") &&
                           library_.bind(call_.freeEnumeration, "hid_free_enumeration") &&
                           library_.bind(call_.openPath, "hid_open_path") && library_.bind(call_.close, "hid_close") &&
                           library_.bind(call_.sendFeatureReport, "hid_send_feature_report") &&
                           library_.bind(call_.getFeatureReport, "hid_get_feature_report") &&
                           library_.bind(call_.error, "hid_error");
        if (!bound) {
            failure_ = library_.failure();
        } else if (call_.init() != 0) {
            failure_ = "hid_init failed";
        } else {
            ready_ = true;
        }
    }
    SharedLibrary library_;
    HidapiFunctions call_;
    bool ready_ = false;
    std::string failure_;
};

// Only called once ready() said yes.
const HidapiFunctions& hidapi() { return HidapiLibrary::instance().call(); }

// hidapi hands out strings as wchar_t, which is UTF-32 on Linux.
std::string toUtf8(const wchar_t* s) {
    std::string out;
    if (!s) return out;
    for (; *s; ++s) appendUtf8(out, static_cast<char32_t>(*s));
    return out;
}

std::string nodeName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

HidError transferError(int err) {
    // The device went away under the open handle (unplugged, or restarting
    // into its boot loader).
    if (err == ENODEV || err == ENOENT || err == ESHUTDOWN || err == ENXIO) return HidError::NotFound;
    return HidError::Io;
}

class HidrawHandle final : public HidHandle {
public:
    explicit HidrawHandle(hid_device* dev) : dev_(dev) {}
    ~HidrawHandle() override { hidapi().close(dev_); }
    HidrawHandle(const HidrawHandle&) = delete;
    HidrawHandle& operator=(const HidrawHandle&) = delete;

    HidError setFeature(const std::uint8_t* data, std::size_t length) override {
        if (length == 0) return HidError::Io;
        errno = 0;
        if (hidapi().sendFeatureReport(dev_, data, length) < 0) return transferError(errno);
        return HidError::None;
    }

    // A shorter report than asked for leaves the rest of `data` as it was
    // (the transport hands in a zeroed buffer, so the frame is zero-padded).
    HidError getFeature(std::uint8_t* data, std::size_t length) override {
        if (length == 0) return HidError::Io;
        errno = 0;
        if (hidapi().getFeatureReport(dev_, data, length) < 0) return transferError(errno);
        return HidError::None;
    }

private:
    hid_device* dev_;
};

std::vector<HidDeviceInfo> listThroughHidapi() {
    std::vector<HidDeviceInfo> out;
    if (!HidapiLibrary::instance().ready()) return out;
    hid_device_info* head = hidapi().enumerate(0, 0);
    for (const hid_device_info* d = head; d; d = d->next) {
        if (!d->path) continue;
        HidDeviceInfo info;
        info.path = d->path;
        info.serial = toUtf8(d->serial_number);
        info.vid = d->vendor_id;
        info.pid = d->product_id;
        info.release = d->release_number;
        info.product = toUtf8(d->product_string);
        info.usage_page = d->usage_page;
        info.usage = d->usage;
        out.push_back(std::move(info));
    }
    hidapi().freeEnumeration(head);
    return out;
}

// Reads at most one byte more than a descriptor may have, so an oversized one
// is seen as such by the parser rather than silently cut.
bool readFile(const std::filesystem::path& file, std::vector<std::uint8_t>& out) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return false;
    out.resize(ReportDescriptor::kMaxDescriptorBytes + 1);
    std::size_t total = 0;
    while (total < out.size()) {
        const std::size_t n = std::fread(out.data() + total, 1, out.size() - total, f);
        if (n == 0) break;
        total += n;
    }
    const bool ok = !std::ferror(f);
    std::fclose(f);
    out.resize(total);
    return ok;
}

enum class NodeKind { Hidraw, Other, Unknown };

// What sysfs says the character device `rdev` is.
NodeKind sysfsNodeKind(const std::string& sysfsRoot, dev_t rdev) {
    const std::filesystem::path subsystem = std::filesystem::path(sysfsRoot) / "dev" / "char" /
                                            (std::to_string(major(rdev)) + ":" + std::to_string(minor(rdev))) /
                                            "subsystem";
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::read_symlink(subsystem, ec);
    if (ec) return NodeKind::Unknown;
    return target.filename() == "hidraw" ? NodeKind::Hidraw : NodeKind::Other;
}

}  // namespace

HidrawBackend::HidrawBackend(HidrawOptions options) : options_(std::move(options)) {
    if (!options_.lister) options_.lister = listThroughHidapi;
}

std::vector<HidDeviceInfo> HidrawBackend::enumerate(HidInterfaceClass cls) {
    std::vector<HidDeviceInfo> out;
    if (cls != HidInterfaceClass::Hid) return out;
    std::set<std::string> seen;
    for (HidDeviceInfo& info : options_.lister()) {
        if (!seen.insert(info.path).second) continue;
        describe(info);
        out.push_back(std::move(info));
    }
    return out;
}

void HidrawBackend::describe(HidDeviceInfo& info) const {
    info.feature_report_length = 0;
    info.feature_report_id = -1;
    const std::string node = nodeName(info.path);
    if (node.empty() || node == "." || node == "..") return;
    const std::filesystem::path deviceDir =
        std::filesystem::path(options_.sysfs_root) / "class" / "hidraw" / node / "device";

    info.port = nodePort(options_.sysfs_root, node);

    // Without a USB serial number, the HID device instance
    // ("0003:VVVV:PPPP.NNNN") tells two identical devices apart.
    if (info.serial.empty()) {
        std::error_code ec;
        const auto real = std::filesystem::canonical(deviceDir, ec);
        if (!ec) info.serial = real.filename().string();
    }

    std::vector<std::uint8_t> bytes;
    if (!readFile(deviceDir / "report_descriptor", bytes)) return;
    const Result<ReportDescriptor> parsed = ReportDescriptor::parse(bytes);
    if (!parsed) return;
    info.feature_report_length = parsed->feature_report_length();
    info.feature_report_id = parsed->feature_report_id();
    if (info.usage_page == 0 && info.usage == 0) {
        info.usage_page = parsed->usage_page();
        info.usage = parsed->usage();
    }
}

std::string HidrawBackend::nodePort(const std::string& sysfsRoot, const std::string& node) {
    if (node.empty() || node == "." || node == ".." || node.find('/') != std::string::npos) return {};
    std::error_code ec;
    const std::filesystem::path device =
        std::filesystem::canonical(std::filesystem::path(sysfsRoot) / "class" / "hidraw" / node / "device", ec);
    if (ec) return {};
    // hidrawN/device is the HID device; above it the USB interface
    // ("1-2.3:1.0"), then the USB device ("1-2.3"), which alone has a devpath.
    const std::filesystem::path root = std::filesystem::canonical(sysfsRoot, ec);
    if (ec) return {};
    for (std::filesystem::path dir = device.parent_path(); dir.has_relative_path() && dir != root;
         dir = dir.parent_path()) {
        if (!std::filesystem::exists(dir / "devpath", ec)) continue;
        const std::string name = dir.filename().string();
        // A root hub ("usb1") is no port a device sits in.
        if (name.find('-') == std::string::npos) return {};
        return name;
    }
    return {};
}

std::string HidrawBackend::portOf(const std::string& path) { return nodePort(options_.sysfs_root, nodeName(path)); }

std::optional<HidrawBackend::UsbIds> HidrawBackend::nodeIds(const std::string& sysfsRoot, const std::string& node) {
    if (node.empty() || node == "." || node == ".." || node.find('/') != std::string::npos) return std::nullopt;
    std::ifstream in(std::filesystem::path(sysfsRoot) / "class" / "hidraw" / node / "device" / "uevent");
    for (std::string line; std::getline(in, line);) {
        // HID_ID=<bus>:<vendor>:<product>, each in hex (the IDs 8 digits wide).
        if (!line.starts_with("HID_ID=")) continue;
        unsigned bus = 0, vid = 0, pid = 0;
        char end = 0;
        if (std::sscanf(line.c_str() + 7, "%x:%x:%x%c", &bus, &vid, &pid, &end) != 3 || vid > 0xFFFF || pid > 0xFFFF)
            return std::nullopt;
        return UsbIds{static_cast<std::uint16_t>(vid), static_cast<std::uint16_t>(pid)};
    }
    return std::nullopt;
}

HidOpenResult HidrawBackend::openFailure(const std::string& path, int err, std::optional<UsbIds> ids) {
    HidOpenResult r;
    switch (err) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            r.error = HidError::NotFound;
            r.detail = path + " is not present";
            break;
        case EACCES:
        case EPERM:
            r.error = HidError::AccessDenied;
            if (ids) {
                r.detail = "no permission to open " + path + " (USB ID " + usbIdText(ids->vid, ids->pid) +
                           "). This udev rule gives the user at this machine access:\n  " +
                           udevRuleLine(ids->vid, ids->pid) + "\nInstall it with:\n  " +
                           udevRuleInstallCommand(ids->vid, ids->pid) + "\nor run as root.";
            } else {
                r.detail = "no permission to open " + path +
                           ", and its USB IDs cannot be read to name the udev rule that grants access "
                           "(`udevadm info " + path + "` shows them); or run as root.";
            }
            break;
        default:
            r.error = HidError::Io;
            r.detail = "cannot open " + path + ": " + std::strerror(err);
            break;
    }
    return r;
}

HidOpenResult HidrawBackend::failedOpen(const std::string& path, int err) const {
    const bool refused = err == EACCES || err == EPERM;
    return openFailure(path, err, refused ? nodeIds(options_.sysfs_root, nodeName(path)) : std::nullopt);
}

HidOpenResult HidrawBackend::open(const std::string& path) {
    HidOpenResult r;
    if (const HidapiLibrary& library = HidapiLibrary::instance(); !library.ready()) {
        r.error = HidError::Io;
        r.detail = "the HID library (hidapi) could not be initialised: " + library.failure();
        return r;
    }
    // hidapi tells a node that is no hidraw device only after opening it, and
    // leaks on that path; sysfs tells it without opening anything.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return failedOpen(path, errno);
    // All hidraw nodes share one major number: once sysfs has confirmed it,
    // the per-transfer open skips the sysfs look-up.
    const unsigned nodeMajor = major(st.st_rdev);
    if (!S_ISCHR(st.st_mode) || nodeMajor != hidrawMajor_.load(std::memory_order_relaxed)) {
        const NodeKind kind = S_ISCHR(st.st_mode) ? sysfsNodeKind(options_.sysfs_root, st.st_rdev) : NodeKind::Other;
        if (kind == NodeKind::Other) {
            r.error = HidError::Io;
            r.detail = path + " is not a hidraw device node";
            return r;
        }
        // Unknown (no sysfs): nothing to go by; the open below decides.
        if (kind == NodeKind::Hidraw) hidrawMajor_.store(nodeMajor, std::memory_order_relaxed);
    }
    if (hid_device* dev = hidapi().openPath(path.c_str())) {
        r.handle = std::make_unique<HidrawHandle>(dev);
        r.error = HidError::None;
        return r;
    }
    // hidapi reports failures as text only; open the node ourselves to learn
    // the reason as an errno that can be classified.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return failedOpen(path, errno);
    ::close(fd);
    r.error = HidError::Io;
    r.detail = "cannot use " + path + " as a HID device: " + toUtf8(hidapi().error(nullptr));
    return r;
}

std::unique_ptr<HidBackend> makeHidrawBackend() { return std::make_unique<HidrawBackend>(); }

std::unique_ptr<HidBackend> makeHidrawBackend(HidrawOptions options) {
    return std::make_unique<HidrawBackend>(std::move(options));
}

}  // namespace isp
