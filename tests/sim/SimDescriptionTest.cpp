// The MODEL[:key=value,...] text: what good texts configure, and the error
// each bad one gets.
#include <gtest/gtest.h>

#include "core/chips/ChipTable.h"
#include "core/base/Clock.h"
#include "sim/SimBackend.h"
#include "sim/SimDescription.h"
#include "tests/support/SimRig.h"

namespace isp::sim {
namespace {

// Turns description texts into device configurations and checks the resulting fields, the backend
// built from them, and the errors for malformed texts. Tests of single fields go through parsed(),
// which expects exactly one device; otherwise it records a failure and returns a default
// configuration, so the calling test runs on. Tests about nodes, ports and restarts need a live
// backend and a virtual clock. A parameterised table pairs each bad text with a fragment its error
// must contain.
SimDeviceConfig parsed(const std::string& description) {
    auto configs = parseDescription(description);
    if (!configs || configs->size() != 1) {
        ADD_FAILURE() << description << ": " << (configs ? "not one device" : configs.error().message);
        return SimDeviceConfig{};
    }
    return configs->front();
}

TEST(SimDescription, ModelAloneGivesTheRowDefaults) {
    const SimDeviceConfig c = parsed("ZT32A05");
    // The row is the chip's index in the table, counted from 0; the model name alone selects it.
    EXPECT_EQ(c.row, 14);
    EXPECT_FALSE(c.start_in_user_mode);
    EXPECT_EQ(c.boot_vid, 0x5EA1);
    EXPECT_EQ(c.boot_pid, 0x7040);
    EXPECT_EQ(c.version, (std::array<std::uint8_t, 4>{0x20, 0x03, 0, 0}));
    // Bytes 2 and 3 of the second word are where the security setting shows: zero here, without a
    // security key, and 0xA5 in byte 2 when the text says security=cs2.
    EXPECT_EQ(c.second_word[2], 0x00);
    EXPECT_EQ(c.second_word[3], 0x00);
    EXPECT_EQ(c.password, (std::array<std::uint8_t, 4>{0x40, 0x71, 0x92, 0x53}));
    EXPECT_EQ(c.check_data, 0u);
    // Code option bytes that no key sets read as 0xFF, the blank value.
    for (std::uint8_t b : c.code_option) EXPECT_EQ(b, 0xFF);
    // Rows 9, 10, 11 report the variant the table holds initially.
    EXPECT_EQ(parsed("ZT32A01").version[3], 3);
    EXPECT_EQ(parsed("ZT32A02").version[3], 2);
    EXPECT_EQ(parsed("ZT32A03").version[3], 1);
    // Row 6's firmware restarts on another command byte.
    EXPECT_EQ(parsed("ZT8A24").boot_command[7], 0x81);
    EXPECT_EQ(parsed("ZT8A01").boot_command[7], 0xCC);
}

TEST(SimDescription, KeysSetTheirFields) {
    // The text also exercises the syntax: blanks after commas, hex and decimal numbers, a flag
    // without a value, and a repeated key. user-vid=0x1234 and user-pid=4660 are the same number
    // written in two ways.
    const SimDeviceConfig c = parsed(
        "ZT8A01: mode=user, user-vid=0x1234, user-pid=4660, product=My Pad, user-version=0x0102,"
        "boot-cmd=0011223344556677, reenum=same, access-delay-ms=250, class=mouse, variant=1, byte2=7,"
        "password=12345678, co=AABB, co14=0, check-data=0xDEADBEEF, erase-busy=9, busy=2, security=cs2,"
        "fail-write=3, fail-read=4, mute-read=7, vanish-at=5, bad-header=0x21, bad-header-times=1, bad-header-read=6,"
        "bad-status=0x22, busy-forever, ignore-co-write=1, deny-open=0, flip=0x100, flip=256/0x80, log=0");
    EXPECT_TRUE(c.start_in_user_mode);
    EXPECT_EQ(c.user_vid, 0x1234);
    EXPECT_EQ(c.user_pid, 0x1234);
    EXPECT_EQ(c.user_product, "My Pad");
    EXPECT_EQ(c.user_firmware_version, 0x0102);
    EXPECT_EQ(c.boot_command, (std::array<std::uint8_t, 8>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}));
    EXPECT_EQ(c.reenumeration, Reenumeration::SamePath);
    EXPECT_EQ(c.gone_ms, 0);  // the same node stays
    EXPECT_EQ(c.access_delay_ms, 250);
    EXPECT_EQ(c.interface_class, HidInterfaceClass::Mouse);
    // The first two bytes stay as the row gives them; byte2=7 replaces the third and variant=1 the
    // fourth.
    EXPECT_EQ(c.version, (std::array<std::uint8_t, 4>{0x00, 0x01, 7, 1}));
    EXPECT_EQ(c.password, (std::array<std::uint8_t, 4>{0x12, 0x34, 0x56, 0x78}));
    // co=AABB covers bytes 0 and 1 only, so byte 2 keeps 0xFF, while co14=0 sets the single byte
    // at index 14.
    EXPECT_EQ(c.code_option[0], 0xAA);
    EXPECT_EQ(c.code_option[1], 0xBB);
    EXPECT_EQ(c.code_option[2], 0xFF);
    EXPECT_EQ(c.code_option[14], 0x00);
    EXPECT_EQ(c.check_data, 0xDEADBEEFu);
    EXPECT_EQ(c.erase_busy_polls, 9);
    EXPECT_EQ(c.command_busy_polls, 2);
    EXPECT_EQ(c.second_word[2], 0xA5);
    EXPECT_EQ(c.faults.fail_write_at, 3);
    EXPECT_EQ(c.faults.fail_read_at, 4);
    EXPECT_EQ(c.faults.mute_read_at, 7);
    EXPECT_EQ(c.faults.vanish_at, 5);
    EXPECT_EQ(c.faults.bad_header_opcode, 0x21);
    EXPECT_EQ(c.faults.bad_header_times, 1);
    EXPECT_EQ(c.faults.bad_header_read, 6);
    EXPECT_EQ(c.faults.bad_status_opcode, 0x22);
    // A flag given without a value counts as set; ignore-co-write=1 sets one explicitly, and
    // deny-open=0 clears one.
    EXPECT_TRUE(c.faults.busy_forever);
    EXPECT_TRUE(c.faults.ignore_code_option_write);
    EXPECT_FALSE(c.faults.deny_open);
    // Repeated flip keys add up instead of replacing one another. The first gives no mask and gets
    // 0x01; the second names the same address in decimal, 256 being 0x100, with mask 0x80.
    ASSERT_EQ(c.faults.flips.size(), 2u);
    EXPECT_EQ(c.faults.flips[0].mask, 0x01);
    EXPECT_EQ(c.faults.flips[1].address, 256u);
    EXPECT_EQ(c.faults.flips[1].mask, 0x80);
    EXPECT_FALSE(c.log_frames);
    // gone-ms given before or after reenum=same is kept.
    EXPECT_EQ(parsed("ZT8A01:gone-ms=40,reenum=same").gone_ms, 40);
    EXPECT_EQ(parsed("ZT8A01:reenum=same,gone-ms=40").gone_ms, 40);
}

TEST(SimDescription, SeveralDevicesJoinedWithPlus) {
    VirtualClock clock;
    auto created = createFromDescription("ZT8A01+ZT32A05:mode=user", clock);
    ASSERT_TRUE(created) << created.error().message;
    const auto& backend = *created;
    ASSERT_EQ(backend->deviceCount(), 2u);
    // Devices keep the order of the text. The index passed to device() counts from 0, the node
    // names from 1, so device(1) is at "sim:2".
    EXPECT_EQ(backend->device(0).row(), 0);
    EXPECT_EQ(backend->device(1).mode(), SimMode::UserFirmware);
    EXPECT_EQ(backend->device(0).path(), "sim:1");
    EXPECT_EQ(backend->device(1).path(), "sim:2");
}

// Each unit sits at a USB port of its own ("1-<n>" unless told), which it
// keeps across a restart; the backend tells the port of a node. After a
// restart a unit comes back at a fresh node, or at the one return-path names.
TEST(SimDescription, PortsAndReturnPaths) {
    // An unset port stays empty in the configuration. The "1-<n>" default appears only once a
    // backend holds the device, as device(0).info() shows below.
    EXPECT_EQ(parsed("ZT32A05").port, "");
    EXPECT_EQ(parsed("ZT32A05").return_path, "");
    EXPECT_EQ(parsed("ZT32A05:port=2-1.4").port, "2-1.4");
    EXPECT_EQ(parsed("ZT32A05:return-path=sim:12").return_path, "sim:12");

    // Three units of one model, each gone for 100 ms on restart. The second has its own port, and
    // the second and third both ask to return at sim:7, to provoke the clash.
    test::SimRig rig(
        "ZT32A05:mode=user,gone-ms=100+ZT32A05:mode=user,port=3-2,gone-ms=100,return-path=sim:7+"
        "ZT32A05:mode=user,gone-ms=100,return-path=sim:7");
    SimBackend& backend = *rig.backend;
    EXPECT_EQ(backend.device(0).info()->port, "1-1");
    EXPECT_EQ(backend.device(1).info()->port, "3-2");
    EXPECT_EQ(backend.portOf("sim:1"), "1-1");
    EXPECT_EQ(backend.portOf("sim:2"), "3-2");
    // A node that no device occupies yields an empty port.
    EXPECT_EQ(backend.portOf("sim:9"), "");

    // All three restart into their boot loaders; the third wants the node
    // the second took and gets a fresh one.
    const SimDeviceConfig user = backend.device(0).config();
    // The units share one USB identity, so set_path() is what narrows the search to a single
    // match. The order matters too: the second unit restarts before the third and so gets sim:7
    // first.
    for (const char* path : {"sim:1", "sim:2", "sim:3"}) {
        rig.transport.set_path(path);
        ASSERT_EQ(rig.transport.find_devices(user.user_vid, user.user_pid), 1) << path;
        ASSERT_TRUE(rig.cmd.enter_boot(0, 0, rig.device().row(), "")) << path;
    }
    EXPECT_EQ(backend.portOf("sim:2"), "") << "gone while it restarts";
    // The gone time is 100 ms, or 100 * 1000 microseconds. Advancing by the full span after the
    // last restart brings back the earlier ones as well.
    rig.clock.advanceMicros(100 * 1000);
    // sim:1 to sim:3 have been used, so fresh nodes continue at sim:4. The unit returning at sim:7
    // takes no fresh number, which is why the third gets sim:5.
    EXPECT_EQ(backend.device(0).path(), "sim:4");
    EXPECT_EQ(backend.device(1).path(), "sim:7");
    EXPECT_EQ(backend.device(2).path(), "sim:5");
    EXPECT_EQ(backend.portOf("sim:4"), "1-1");
    EXPECT_EQ(backend.portOf("sim:7"), "3-2");
    // The default port follows the unit's place in the description: the third gets "1-3" although
    // the second brought a port of its own.
    EXPECT_EQ(backend.portOf("sim:5"), "1-3");
}

// The message is compared as a substring, so a row can pin just the part that matters, such as the
// quoted key or the accepted range.
struct BadDescription {
    const char* description;
    const char* message;  // a part the error must contain
};

// Adds nothing to the test base; it exists to carry the table rows into TEST_P.
class SimDescriptionBad : public ::testing::TestWithParam<BadDescription> {};

TEST_P(SimDescriptionBad, IsRefusedWithAClearMessage) {
    VirtualClock clock;
    const auto created = createFromDescription(GetParam().description, clock);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().code, ErrorCode::InvalidInput);
    const std::string& error = created.error().message;
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << "error was: " << error;
    // The parser alone must refuse the text as well, so the error does not depend on a backend
    // being built.
    EXPECT_FALSE(parseDescription(GetParam().description).has_value());
}

// Many rows sit just beyond a limit: variant=256 exceeds a byte, user-pid=0x10000 exceeds 65535,
// the short boot-cmd has 14 digits instead of 16, and the password has 7 instead of 8. Model names
// are case-sensitive, hence the lower-case row. co32 is an unknown key because the code option has
// indexes 0 to 31. A trailing comma or plus sign is an error, not ignored.
INSTANTIATE_TEST_SUITE_P(
    Texts, SimDescriptionBad,
    ::testing::Values(BadDescription{"", "missing model name"}, BadDescription{":variant=1", "missing model name"},
                      BadDescription{"ZT99", "unknown model \"ZT99\""}, BadDescription{"zt8a01", "unknown model \"zt8a01\""},
                      BadDescription{"ZT8A01:", "empty key"}, BadDescription{"ZT8A01:variant=1,,", "empty key"},
                      BadDescription{"ZT8A01:frobnicate=1", "unknown key \"frobnicate\""},
                      BadDescription{"ZT8A01:variant", "needs a value"}, BadDescription{"ZT8A01:=3", "missing key"},
                      BadDescription{"ZT8A01:variant=256", "expected a number 0..255"},
                      BadDescription{"ZT8A01:variant=x1", "bad value \"x1\" for key \"variant\""},
                      BadDescription{"ZT8A01:variant=-1", "for key \"variant\""},
                      BadDescription{"ZT8A01:user-pid=0x10000", "0..65535"},
                      BadDescription{"ZT8A01:boot-cmd=00112233445566", "exactly 16 hex digits"},
                      BadDescription{"ZT8A01:boot-cmd=001122334455667G", "exactly 16 hex digits"},
                      BadDescription{"ZT8A01:password=4071925", "exactly 8 hex digits"},
                      BadDescription{"ZT8A01:co=123", "1 to 32 bytes"},
                      BadDescription{"ZT8A01:co32=1", "unknown key \"co32\""},
                      BadDescription{"ZT8A01:security=cs4", "cs0, cs1, cs2 or cs3"},
                      BadDescription{"ZT8A01:mode=sleep", "boot or user"}, BadDescription{"ZT8A01:reenum=later", "new or same"},
                      BadDescription{"ZT8A01:class=joystick", "hid, mouse or keyboard"},
                      BadDescription{"ZT8A01:deny-open=maybe", "1 or 0"}, BadDescription{"ZT8A01:flip=0x10/0", "nonzero mask"},
                      BadDescription{"ZT8A01:flip=0x10/0x100", "0..255"},
                      BadDescription{"ZT8A01:port=", "bad value \"\" for key \"port\": expected a USB port path"},
                      BadDescription{"ZT8A01:port=12", "expected a USB port path"},
                      BadDescription{"ZT8A01:port=1-", "expected a USB port path"},
                      BadDescription{"ZT8A01:port=1-2.", "expected a USB port path"},
                      BadDescription{"ZT8A01:port=1-02", "expected a USB port path"},
                      BadDescription{"ZT8A01:port=../1-2", "expected a USB port path"},
                      BadDescription{"ZT8A01:port=1-1.1.1.1.1.1.1.1", "expected a USB port path"},
                      BadDescription{"ZT8A01:return-path=/dev/hidraw1", "for key \"return-path\": expected a simulated node"},
                      BadDescription{"ZT8A01:return-path=sim:0", "expected a simulated node"},
                      BadDescription{"ZT8A01:return-path=sim:", "expected a simulated node"},
                      BadDescription{"ZT8A01:return-path=sim:2x", "expected a simulated node"},
                      BadDescription{"ZT8A01+ZT77", "device 2 of 2"}, BadDescription{"ZT8A01+", "missing model name"}));

TEST(SimDescription, LongestCodeOptionIsAccepted) {
    // Two hex digits make one byte: 64 digits fill all 32 bytes up to index 31, and the 66 digits
    // below make 33, one too many.
    const SimDeviceConfig c = parsed("ZT8A29:co=" + std::string(64, '0'));
    EXPECT_EQ(c.code_option[31], 0x00);
    const auto configs = parseDescription("ZT8A29:co=" + std::string(66, '0'));
    ASSERT_FALSE(configs.has_value());
    EXPECT_NE(configs.error().message.find("1 to 32 bytes"), std::string::npos);
}

}  // namespace
}  // namespace isp::sim
