// The device-version label and the revision text, case by case.
#include "core/session/DeviceTexts.h"

#include <gtest/gtest.h>

namespace isp::session {
namespace {

// Compares two text formatters with fixed expected strings: the label depends on the device's
// presence before its version, while the revision text depends on the number alone.
TEST(DeviceTexts, DeviceVersionLabel) {
    struct Case {
        DevicePresence presence;
        std::uint16_t hidVersion;
        const char* label;
    };
    // The high byte is printed without padding and the low byte with two digits, both in hex:
    // 0x1A0B gives V1A.0B and 0x0102 gives V1.02. The last two cases pass a valid version that
    // must not show.
    for (const Case& c : {Case{DevicePresence::OwnFirmware, 0x0102, "Device Ver : V1.02"},
                          Case{DevicePresence::OwnFirmware, 0x1A0B, "Device Ver : V1A.0B"},
                          Case{DevicePresence::OwnFirmware, 0x0000, "Device Ver : V0.00"},
                          Case{DevicePresence::OwnFirmware, 0xFFFF, "Device Ver : VFF.FF"},
                          Case{DevicePresence::BootLoader, 0x0102, "Device Ver : NULL"},
                          Case{DevicePresence::None, 0x0102, "Device Ver :"}}) {
        EXPECT_EQ(deviceVersionLabel("Device Ver", c.presence, c.hidVersion), c.label);
    }
    EXPECT_EQ(deviceVersionLabel("", DevicePresence::None), " :") << "the name is the settings' own, even empty";
}

TEST(DeviceTexts, RevisionTextHasAtLeastTwoDigits) {
    struct Case {
        std::uint16_t revision;
        const char* text;
    };
    // Two digits are a minimum, not a fixed width: 0x0007 is padded to 0x07, while 0x0100 keeps
    // its three digits.
    for (const Case& c : {Case{0x1234, "0x1234"}, Case{0x0007, "0x07"}, Case{0x00AB, "0xAB"}, Case{0x0100, "0x100"},
                          Case{0x0000, "0x00"}}) {
        EXPECT_EQ(revisionText(c.revision), c.text);
    }
}

}  // namespace
}  // namespace isp::session
