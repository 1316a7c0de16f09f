/*
 * Decides whether one kernel uevent datagram reports a whole USB device being added or removed. It
 * splits the head at its first '@', collects four keys from the fields behind it, and gives an
 * event only if head and keys agree.
 */
#include "platform/linux/Uevent.h"

#include <string_view>

namespace isp {

std::optional<DeviceEvent> parseUsbUevent(std::span<const char> message) {
    const std::string_view all(message.data(), message.size());
    // Fields are the NUL-terminated strings; the first is the head.
    std::size_t end = all.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view head = all.substr(0, end);
    const std::size_t at = head.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == head.size()) return std::nullopt;
    const std::string_view headAction = head.substr(0, at);
    const std::string_view headPath = head.substr(at + 1);

    // Views into the message, not copies. If a key is repeated, its last value counts.
    std::optional<std::string_view> action, devpath, subsystem, devtype;
    for (std::size_t pos = end + 1; pos < all.size(); pos = end + 1) {
        end = all.find('\0', pos);
        if (end == std::string_view::npos) break;  // cut short: the rest is not a whole field
        const std::string_view field = all.substr(pos, end - pos);
        const std::size_t eq = field.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = field.substr(0, eq);
        const std::string_view value = field.substr(eq + 1);
        if (key == "ACTION") action = value;
        else if (key == "DEVPATH") devpath = value;
        else if (key == "SUBSYSTEM") subsystem = value;
        else if (key == "DEVTYPE") devtype = value;
    }

    if (!action || !devpath || *action != headAction || *devpath != headPath) return std::nullopt;
    if (devpath->empty() || devpath->front() != '/') return std::nullopt;
    // An optional that was not set compares unequal to the text, so a message without either key
    // is rejected here as well.
    if (subsystem != "usb" || devtype != "usb_device") return std::nullopt;
    DeviceChange change;
    if (*action == "add") change = DeviceChange::Arrival;
    else if (*action == "remove") change = DeviceChange::Removal;
    else return std::nullopt;
    // The path is built as a new string, so the event stays valid when the caller reuses its
    // buffer.
    return DeviceEvent{change, "/sys" + std::string(*devpath)};
}

}  // namespace isp
