/*
 * Formats version numbers with snprintf into small stack buffers sized for the widest 16-bit
 * value, and returns the text as a string.
 */
#include "core/session/DeviceTexts.h"

#include <cstdio>

namespace isp::session {

std::string deviceVersionLabel(std::string_view name, DevicePresence presence, std::uint16_t hidVersion) {
    std::string label(name);
    switch (presence) {
        case DevicePresence::OwnFirmware: {
            char value[16];
            // 0x0A05 gives " : VA.05"; the longest result, " : VFF.FF", is 9 characters plus the
            // terminator.
            std::snprintf(value, sizeof value, " : V%X.%02X", static_cast<unsigned>(hidVersion >> 8),
                          static_cast<unsigned>(hidVersion & 0xFF));
            return label + value;
        }
        case DevicePresence::BootLoader:
            return label + " : NULL";
        case DevicePresence::None:
            break;
    }
    return label + " :";
}

std::string revisionText(std::uint16_t revision) {
    char text[8];
    // The 2 is a minimum width, so "0xFFFF" is not cut.
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(revision));
    return text;
}

}  // namespace isp::session
