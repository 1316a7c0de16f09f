// Mains or battery power, from a power-supply class folder made by the test.
#include <gtest/gtest.h>

#include "core/session/PowerSupply.h"
#include "tests/support/TempDir.h"

namespace isp::session {
namespace {

struct Supply {
    const char* name;
    const char* type;
    const char* online;   // nullptr: no such attribute
    const char* present;
    const char* scope;
};

bool onAcWith(std::initializer_list<Supply> supplies) {
    test::TempDir dir;
    for (const Supply& s : supplies) {
        test::writeFile(dir / s.name / "type", std::string(s.type) + "\n");
        if (s.online) test::writeFile(dir / s.name / "online", std::string(s.online) + "\n");
        if (s.present) test::writeFile(dir / s.name / "present", std::string(s.present) + "\n");
        if (s.scope) test::writeFile(dir / s.name / "scope", std::string(s.scope) + "\n");
    }
    return onAcPower(dir.path());
}

TEST(PowerSupply, MainsOrNoBatteryCountsAsAcPower) {
    // A desktop: nothing, or only an adapter that reports nothing useful.
    EXPECT_TRUE(onAcWith({}));
    EXPECT_TRUE(onAcPower("/nonexistent/power_supply"));
    // A laptop on its adapter, and on its battery.
    EXPECT_TRUE(onAcWith({{"AC", "Mains", "1", nullptr, nullptr}, {"BAT0", "Battery", nullptr, "1", nullptr}}));
    EXPECT_FALSE(onAcWith({{"AC", "Mains", "0", nullptr, nullptr}, {"BAT0", "Battery", nullptr, "1", nullptr}}));
    EXPECT_FALSE(onAcWith({{"BAT0", "Battery", nullptr, nullptr, nullptr}}));
    // Charging over USB-C.
    EXPECT_TRUE(onAcWith({{"ucsi", "USB", "1", nullptr, nullptr}, {"BAT1", "Battery", nullptr, "1", nullptr}}));
    // A wireless mouse's battery and an empty battery bay are not the system's battery.
    EXPECT_TRUE(onAcWith({{"hidpp_battery_0", "Battery", nullptr, "1", "Device"}}));
    EXPECT_TRUE(onAcWith({{"AC", "Mains", "0", nullptr, nullptr}, {"BAT0", "Battery", nullptr, "0", nullptr}}));
}

}  // namespace
}  // namespace isp::session
