// A probe against simulated devices: how each one ends, with the engine's
// own texts for a version the chip row does not program.
#include "core/session/Probe.h"

#include <gtest/gtest.h>

#include "core/engine/procedures/Failures.h"
#include "tests/support/SimRig.h"

namespace isp::session {
namespace {

TEST(Probe, EndsAsTheDeviceAnswers) {
    using End = ProbeReport::End;
    struct Case {
        const char* description;
        const char* chip;
        const char* vid;
        const char* pid;
        // Decides how far a device in user mode is taken: without it the probe ends at UserMode,
        // with it the boot command is sent and the probe goes on.
        bool enterBoot;
        End end;
        // Filled only for WrongVersion; transfer failures leave it empty and explain themselves in
        // failureText.
        std::string_view problem;
    };
    // A description is a model, then optional settings after the colon. The row pairing a ZT8A01
    // device with chip ZT32A05 shows that another chip's boot loader does not count.
    const Case cases[] = {
        {"ZT32A05", "ZT32A05", "", "", false, End::Ok, ""},
        {"ZT8A24", "ZT8A24", "", "", false, End::Ok, ""},
        {"ZT8A01:variant=2", "ZT8A01", "", "", false, End::WrongVersion, reports::kUnsupported.text},
        {"ZT8A07:version=00030000", "ZT8A07", "", "", false, End::WrongVersion, reports::kNotForThisChip.text},
        {"ZT32A01:byte2=1", "ZT32A01", "", "", false, End::WrongVersion, reports::kNotForThisChip.text},
        {"ZT8A01:fail-read=1", "ZT8A01", "", "", false, End::CommandFailed, ""},
        {"ZT8A01", "ZT32A05", "", "", false, End::NoBootLoader, ""},
        {"ZT8A01:mode=user,user-version=0x1234", "ZT8A01", "5EA1", "1000", false, End::UserMode, ""},
        {"ZT8A01:mode=user", "ZT8A01", "5EA1", "1000", true, End::Ok, ""},
        {"ZT8A01:mode=user,fail-write=2", "ZT8A01", "5EA1", "1000", true, End::BootCommandFailed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        // A new rig for each row keeps faults and node numbers from carrying over; the "sim:2"
        // check below depends on that.
        sim::test::SimRig rig(c.description);
        ProbeRequest request;
        request.chipName = c.chip;
        request.vidText = c.vid;
        request.pidText = c.pid;
        request.enterBoot = c.enterBoot;
        const StepResult<ProbeReport> report =
            Probe(request, [&]() -> Result<HidTransport*> { return &rig.transport; });
        // Even a probe that ends badly returns a report; an error is kept for a step that stops it
        // earlier, as the next test shows.
        ASSERT_TRUE(report) << report.error().error.message;
        EXPECT_EQ(report->end, c.end);
        EXPECT_EQ(report->problem, c.problem);
        // Just one row ends here, and its user-version=0x1234 is the revision expected.
        if (c.end == End::UserMode) {
            ASSERT_TRUE(report->user);
            EXPECT_EQ(report->revision, 0x1234);
        }
        if (c.enterBoot && c.end == End::Ok) {
            EXPECT_TRUE(report->bootCommandSent);
            EXPECT_EQ(report->bootLoaderPath, "sim:2") << "the restarted device is a new node";
        }
        if (c.end == End::CommandFailed || c.end == End::BootCommandFailed) {
            EXPECT_FALSE(report->failureText.empty());
            ASSERT_TRUE(report->transferError);
            EXPECT_EQ(report->transferError->code, ErrorCode::Io);
        }
    }
}

TEST(Probe, InputsAreCheckedBeforeTheDevicesAreReached) {
    int opens = 0;
    const OpenDevices never = [&]() -> Result<HidTransport*> {
        ++opens;
        return fail(ErrorCode::InvalidInput, "no devices here");
    };
    // One request is reused, and each change lets it pass one more check: chip, then identity,
    // then devices.
    ProbeRequest request;
    request.chipName = "zt32a05";
    EXPECT_EQ(Probe(request, never).error().step, Step::Chip);
    request.chipName = "ZT32A05";
    request.vidText = "5EA1";
    EXPECT_EQ(Probe(request, never).error().step, Step::Identity);
    // Must come before the last probe, which does call the opener.
    EXPECT_EQ(opens, 0);
    // With both texts empty the identity is valid again, so the opener's own failure is reported.
    request.vidText = "";
    EXPECT_EQ(Probe(request, never).error().step, Step::Devices);
}

}  // namespace
}  // namespace isp::session
