// `isptool-cli devices`: the HID devices with a chip's boot-loader identity
// (or a given VID/PID), whether each one matches the chip's report length,
// and whether this user may open it.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "apps/cli/CliContext.h"
#include "apps/cli/Commands.h"
#include "apps/cli/ExitCodes.h"
#include "apps/cli/Output.h"
#include "core/base/Text.h"
#include "core/session/DeviceList.h"

namespace isp::cli {

namespace {

// The lower-case words are part of both output forms, so scripts may depend on them. A value
// outside the three cases falls through to "?".
const char* className(HidInterfaceClass cls) {
    switch (cls) {
        case HidInterfaceClass::Hid: return "hid";
        case HidInterfaceClass::Mouse: return "mouse";
        case HidInterfaceClass::Keyboard: return "keyboard";
    }
    return "?";
}

struct DevicesOptions {
    std::string chip, vid, pid;
    DeviceOptions device;
    bool json = false;
};

// Builds the object for a listing that worked. The caller has already chosen the exit code; it is
// handed to result(), whose return value becomes the command's code.
ExitCode devicesJson(const session::DeviceListing& listing, ExitCode code) {
    JsonArray devices;
    for (const session::ListedDevice& d : listing.devices) {
        const HidDeviceInfo& info = d.info;
        // The text is cut by position, four digits, one separator, then the rest: "1234:00AB"
        // gives vid "1234" and pid "00AB". A change to the layout of usbIdText would break both
        // fields.
        const std::string id = usbIdText(info.vid, info.pid);
        JsonArray bootLoaderOf;
        for (const std::string& chip : d.bootLoaderOf) bootLoaderOf.push(chip);
        JsonObject device;
        device.add("path", info.path)
            .add("vid", id.substr(0, 4))
            .add("pid", id.substr(5))
            .add("release", static_cast<int>(info.release))
            .add("feature_length", info.feature_report_length)
            .add("report_id", info.feature_report_id)
            .add("class", className(d.interfaceClass))
            .add("product", info.product)
            .add("serial", info.serial)
            .add("matches", d.matches);
        // Null means that the device reported no access error; otherwise the field holds the
        // error's text.
        if (d.access == HidError::None) {
            device.addNull("access");
        } else {
            device.add("access", hidErrorText(d.access));
        }
        device.add("boot_loader_of", bootLoaderOf);
        devices.push(device);
    }
    return output::result("devices", code, JsonObject().add("devices", devices));
}

// Lists the devices, prints them in the chosen form and returns the exit code. The context is
// declared first because the opener points into it and reportListing uses it afterwards.
ExitCode runDevices(const DevicesOptions& options) {
    CliContext context;
    const session::StepResult<session::DeviceListing> listing =
        session::ListDevices(options.chip, options.vid, options.pid, context.opener(options.device));
    if (!listing) {
        // The stop is reported before the JSON object is written, and the object still carries an
        // empty devices array, so a reader finds the same key after a failure.
        const ExitCode code = reportStop(listing.error(), Wording{});
        return output::json() ? output::result("devices", code, JsonObject().raw("devices", "[]")) : code;
    }
    if (output::json()) {
        // Access details are printed as messages before the object, because the object itself
        // holds just the short error text.
        for (const session::ListedDevice& d : listing->devices) {
            if (d.access != HidError::None && !d.accessDetail.empty()) printErr(d.accessDetail);
        }
        // A listing of every device has no chip or ID to be judged against, so only emptiness
        // counts: none gives kExitNoDevice, one or more kExitOk. Otherwise reportListing chooses
        // the code.
        const ExitCode code = listing->everyDevice ? (listing->devices.empty() ? kExitNoDevice : kExitOk)
                                                   : reportListing(*listing, context);
        return devicesJson(*listing, code);
    }
    for (const session::ListedDevice& d : listing->devices) {
        const HidDeviceInfo& info = d.info;
        const bool accessible = d.access == HidError::None;
        std::string bootLoaderOf;
        // The first name brings the label and later ones a comma, so names A and B give "
        // boot-loader-of=A,B" and no names give an empty string.
        for (const std::string& chip : d.bootLoaderOf) bootLoaderOf += (bootLoaderOf.empty() ? " boot-loader-of=" : ",") + chip;
        // The optional parts carry their own leading space, so an accessible device with no
        // boot-loader names ends right after "match" or "no-match".
        std::printf("%s %04X:%04X version=0x%04X feature-length=%d report-id=%d class=%s product=\"%s\" "
                    "serial=\"%s\" %s%s%s%s\n",
                    info.path.c_str(), info.vid, info.pid, info.release, info.feature_report_length,
                    info.feature_report_id, className(d.interfaceClass), info.product.c_str(), info.serial.c_str(),
                    d.matches ? "match" : "no-match", accessible ? "" : " access=",
                    accessible ? "" : hidErrorText(d.access), bootLoaderOf.c_str());
        if (!accessible && !d.accessDetail.empty()) printErr(d.accessDetail);
    }
    if (listing->everyDevice) return listing->devices.empty() ? kExitNoDevice : kExitOk;
    return reportListing(*listing, context);
}

}  // namespace

void addDevicesCommand(CLI::App& app, ExitCode& exitCode) {
    auto options = std::make_shared<DevicesOptions>();
    auto* cmd = app.add_subcommand("devices", "List HID devices (all, or those of a chip model or a VID/PID) with their serial numbers");
    chipOption(cmd->add_option("--chip", options->chip, "Chip model (its boot-loader identity and report length)"));
    cmd->add_option("--vid", options->vid, "Vendor ID, hex");
    cmd->add_option("--pid", options->pid, "Product ID, hex");
    cmd->add_flag("--json", options->json, "Machine-readable output: one JSON object (docs/cli-json.md)");
    addDeviceOptions(cmd, options->device);
    cmd->callback([options, &exitCode] {
        // The mode must be set before runDevices, which asks output::json() and not the option.
        if (options->json) output::setMode(output::Mode::JsonResult);
        exitCode = runDevices(*options);
    });
}

}  // namespace isp::cli
