// `isptool-cli devices`: the HID devices with a chip's boot-loader identity
// (or a given VID/PID), whether each one matches the chip's report length,
// and whether this user may open it.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "apps/cli/CliContext.h"
#include "apps/cli/Commands.h"
#include "core/chips/ChipTable.h"

namespace isp::cli {

namespace {
const char* className(HidInterfaceClass cls) {
    switch (cls) {
        case HidInterfaceClass::Hid: return "hid";
        case HidInterfaceClass::Mouse: return "mouse";
        case HidInterfaceClass::Keyboard: return "keyboard";
    }
    return "?";
}
}  // namespace

void addDevicesCommand(CLI::App& app, ExitCode& exitCode) {
    struct Options {
        std::string chip, vid, pid;
        DeviceOptions device;
    };
    auto options = std::make_shared<Options>();
    auto* cmd = app.add_subcommand("devices", "List HID devices of a chip model or a VID/PID");
    cmd->add_option("--chip", options->chip, "Chip model (its boot-loader identity and report length)");
    cmd->add_option("--vid", options->vid, "Vendor ID, hex");
    cmd->add_option("--pid", options->pid, "Product ID, hex");
    addDeviceOptions(cmd, options->device);
    cmd->callback([options, &exitCode] {
        int reportLength = 8;
        std::optional<UsbIdentity> identity;
        if (!options->chip.empty()) {
            const std::optional<int> row = chipRowOf(options->chip);
            if (!row) {
                exitCode = kExitUsage;
                return;
            }
            const ISP_ChipInfo& info = initialChipRow(*row);
            reportLength = info.report_length;
            identity = UsbIdentity{info.vid, info.pid};
        }
        std::optional<UsbIdentity> given;
        if (!parseIdentityOptions(options->vid, options->pid, given)) {
            exitCode = kExitUsage;
            return;
        }
        if (given) identity = given;
        if (!identity) {
            std::fprintf(stderr, "isptool-cli: devices needs --chip MODEL or --vid/--pid\n");
            exitCode = kExitUsage;
            return;
        }
        const auto [vid, pid] = *identity;
        CliContext context;
        if (!context.open(options->device)) {
            exitCode = kExitUsage;
            return;
        }
        HidTransport& transport = context.transport();
        transport.set_report_length(reportLength);
        int matching = 0;
        for (HidInterfaceClass cls : {HidInterfaceClass::Hid, HidInterfaceClass::Mouse, HidInterfaceClass::Keyboard}) {
            for (const HidDeviceInfo& info : context.backend().enumerate(cls)) {
                if (info.vid != vid || info.pid != pid) continue;
                const bool match = transport.matches(info, vid, pid, false, {});
                matching += match;
                HidOpenResult access = context.backend().open(info.path);
                std::printf("%s %04X:%04X version=0x%04X feature-length=%d report-id=%d class=%s product=\"%s\" %s%s%s\n",
                            info.path.c_str(), info.vid, info.pid, info.release, info.feature_report_length,
                            info.feature_report_id, className(cls), info.product.c_str(),
                            match ? "match" : "no-match",
                            access.error == HidError::None ? "" : " access=",
                            access.error == HidError::None ? "" : hidErrorText(access.error));
                if (access.error != HidError::None && !access.detail.empty())
                    std::fprintf(stderr, "isptool-cli: %s\n", access.detail.c_str());
            }
        }
        if (matching == 0) {
            context.explainNoDevice(vid, pid, "matching device");
            exitCode = kExitNoDevice;
            return;
        }
        exitCode = kExitOk;
    });
}

}  // namespace isp::cli
