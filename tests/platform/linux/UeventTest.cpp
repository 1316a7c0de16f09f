// The kernel's uevent messages: which of them are a USB device arriving or
// leaving, and that nothing outside a message is ever read.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/Uevent.h"
#include "tests/support/DeviceEvents.h"

namespace isp {
namespace {

// Builds kernel-style uevent messages in memory, runs them through parseUsbUevent and checks which
// ones yield a DeviceEvent. Small helpers format single fields, message() joins them, and parse()
// hands the bytes over in its own heap block. One test walks a table of complete, contradictory,
// foreign and damaged messages; the other feeds every proper prefix of a valid one. Where an event
// is expected, its device is kPath with "/sys" in front, since the kernel's path is relative to
// that mount.
constexpr std::string_view kPath = "/devices/pci0000:00/0000:00:14.0/usb1/1-2";

// Each field followed by its NUL, as the kernel sends them.
std::string message(std::initializer_list<std::string_view> fields) {
    std::string m;
    for (std::string_view f : fields) {
        m += f;
        // The NUL also follows the last field, so a message built here ends in a terminator: the
        // fields "a" and "b" give four bytes, a NUL b NUL.
        m += '\0';
    }
    return m;
}

// The path defaults to kPath, so head("add") agrees with key("DEVPATH", kPath). Cases about a
// mismatch change one side only.
std::string head(std::string_view action, std::string_view path = kPath) {
    return std::string(action) + "@" + std::string(path);
}
std::string key(std::string_view k, std::string_view v) { return std::string(k) + "=" + std::string(v); }

// A whole USB device message with the given action.
std::string usbDevice(std::string_view action) {
    // The action goes into both the head and the ACTION key, so the two agree. SEQNUM comes last,
    // after the fields that decide the outcome, which the case with the cut last field relies on.
    return message({head(action), key("ACTION", action), key("DEVPATH", kPath), key("SUBSYSTEM", "usb"),
                    "MAJOR=189", "MINOR=3", key("DEVTYPE", "usb_device"), "SEQNUM=4711"});
}

// Copied into a buffer of exactly its size, so reading past it is reading
// past an allocation.
std::optional<DeviceEvent> parse(const std::string& m) {
    // An empty message gets a block of one byte, but the span passed on still has length 0,
    // because its size comes from m and not from the block.
    auto exact = std::make_unique<char[]>(m.size() + (m.empty() ? 1 : 0));
    std::copy(m.begin(), m.end(), exact.get());
    return parseUsbUevent(std::span<const char>(exact.get(), m.size()));
}

struct UeventCase {
    const char* what;
    std::string message;
    std::optional<DeviceChange> change;  // nullopt: no event
};

TEST(Uevent, OnlyWholeUsbDevicesAddedOrRemovedAreEvents) {
    const std::string sys = "/sys" + std::string(kPath);
    // The refused cases with a single missing or contradicting key show that ACTION, DEVPATH,
    // SUBSYSTEM and DEVTYPE are needed together, while MAJOR, MINOR and SEQNUM are not. In the
    // last case, dropping 3 bytes removes "11" and the NUL from "SEQNUM=4711", so an unterminated
    // "SEQNUM=47" is left behind a complete device description.
    const UeventCase cases[] = {
        {"add", usbDevice("add"), DeviceChange::Arrival},
        {"remove", usbDevice("remove"), DeviceChange::Removal},
        {"bind follows an add", usbDevice("bind"), std::nullopt},
        {"unbind precedes a remove", usbDevice("unbind"), std::nullopt},
        {"change", usbDevice("change"), std::nullopt},
        {"keys in another order, no extras",
         message({head("add"), key("DEVTYPE", "usb_device"), key("SUBSYSTEM", "usb"), key("DEVPATH", kPath),
                  key("ACTION", "add")}),
         DeviceChange::Arrival},
        {"a field without '=' is skipped",
         message({head("remove"), "GARBAGE", key("ACTION", "remove"), key("DEVPATH", kPath), key("SUBSYSTEM", "usb"),
                  key("DEVTYPE", "usb_device")}),
         DeviceChange::Removal},
        {"an interface of the device",
         message({head("add", std::string(kPath) + "/1-2:1.0"), key("ACTION", "add"),
                  key("DEVPATH", std::string(kPath) + "/1-2:1.0"), key("SUBSYSTEM", "usb"),
                  key("DEVTYPE", "usb_interface")}),
         std::nullopt},
        {"its hidraw node",
         message({head("add", "/devices/x/hidraw/hidraw0"), key("ACTION", "add"),
                  key("DEVPATH", "/devices/x/hidraw/hidraw0"), key("SUBSYSTEM", "hidraw")}),
         std::nullopt},
        {"no DEVTYPE",
         message({head("add"), key("ACTION", "add"), key("DEVPATH", kPath), key("SUBSYSTEM", "usb")}), std::nullopt},
        {"no SUBSYSTEM",
         message({head("add"), key("ACTION", "add"), key("DEVPATH", kPath), key("DEVTYPE", "usb_device")}),
         std::nullopt},
        {"no ACTION key",
         message({head("add"), key("DEVPATH", kPath), key("SUBSYSTEM", "usb"), key("DEVTYPE", "usb_device")}),
         std::nullopt},
        {"ACTION contradicts the head",
         message({head("add"), key("ACTION", "remove"), key("DEVPATH", kPath), key("SUBSYSTEM", "usb"),
                  key("DEVTYPE", "usb_device")}),
         std::nullopt},
        {"DEVPATH contradicts the head",
         message({head("add"), key("ACTION", "add"), key("DEVPATH", "/devices/other"), key("SUBSYSTEM", "usb"),
                  key("DEVTYPE", "usb_device")}),
         std::nullopt},
        {"relative DEVPATH",
         message({head("add", "devices/x"), key("ACTION", "add"), key("DEVPATH", "devices/x"),
                  key("SUBSYSTEM", "usb"), key("DEVTYPE", "usb_device")}),
         std::nullopt},
        {"udev's own format, not the kernel's",
         message({"libudev", key("ACTION", "add"), key("DEVPATH", kPath), key("SUBSYSTEM", "usb"),
                  key("DEVTYPE", "usb_device")}),
         std::nullopt},
        {"head without action", message({"@" + std::string(kPath)}), std::nullopt},
        {"head without path", message({"add@"}), std::nullopt},
        {"empty", std::string(), std::nullopt},
        {"only NULs", std::string(16, '\0'), std::nullopt},
        {"head not terminated", head("add"), std::nullopt},
        {"last field cut: the extra key is lost, the event stands", usbDevice("add").substr(0, usbDevice("add").size() - 3),
         DeviceChange::Arrival},
    };
    for (const UeventCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<DeviceEvent> got = parse(c.message);
        if (!c.change) {
            // The streamed text is evaluated only when the expectation fails, which is when got
            // holds a value, so an empty optional is not dereferenced here.
            EXPECT_FALSE(got.has_value()) << ::testing::PrintToString(*got);
            continue;
        }
        // This must stop the test on failure, because the next line dereferences got.
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, (DeviceEvent{*c.change, sys}));
    }
}

// Every cut of a message whose deciding field comes last is refused, and
// none reads outside its buffer.
TEST(Uevent, EveryCutShortMessageIsRefused) {
    // DEVTYPE is placed last on purpose: usbDevice() would not do here, since a cut inside its
    // trailing SEQNUM still leaves a valid event.
    const std::string whole = message({head("add"), key("ACTION", "add"), key("DEVPATH", kPath),
                                       key("SUBSYSTEM", "usb"), key("DEVTYPE", "usb_device")});
    // The uncut message has to be accepted first, otherwise the refusals below would prove nothing
    // about the cuts.
    ASSERT_TRUE(parse(whole).has_value());
    // The lengths run from 0 to size() - 1. The longest cut loses just the final NUL, so
    // "DEVTYPE=usb_device" is there in full but unterminated, and must not count.
    for (std::size_t n = 0; n < whole.size(); ++n) EXPECT_FALSE(parse(whole.substr(0, n)).has_value()) << "length " << n;
}

}  // namespace
}  // namespace isp
