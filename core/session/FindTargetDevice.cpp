/*
 * Searches the transport for one device and reports the identity it was found under.
 * FindTargetDevice either hands the whole search to the special-PID list or tries the plain
 * identities itself; both routes pass a hit through chosen, which applies the refusal of several
 * nodes, and selected, which copies the details out. The transport carries the state between these
 * steps: path and report length must be set before find_devices, and results must be read before
 * the next search replaces them.
 */
#include "core/session/FindTargetDevice.h"

#include <cstdio>

#include "core/chips/ChipTable.h"
#include "core/files/IniFile.h"
#include "core/link/HidTransport.h"
#include "core/base/Text.h"
#include "core/product/FirmwareSelection.h"
#include "core/session/DeviceTexts.h"

namespace isp::session {

namespace {

// Describes node 0 of the transport's latest search. The port stays empty when the transport has
// no information for that node.
TargetDevice selected(const HidTransport& transport, UsbIdentity identity, bool bootMode) {
    TargetDevice device;
    device.vid = identity.first;
    device.pid = identity.second;
    device.bootMode = bootMode;
    transport.device_path(device.path, 0);
    if (const HidDeviceInfo* info = transport.device(0)) device.port = info->port;
    device.hidVersion = transport.last_version();
    return device;
}

// Several nodes of one identity, when the search must not choose: their paths.
Result<TargetDevice> chosen(const HidTransport& transport, const DeviceSearch& search, UsbIdentity identity,
                            bool bootMode) {
    // Two matching nodes give "2 devices match", the identity and both paths joined by a comma.
    // With refuseSeveral off, the first node is taken.
    if (search.refuseSeveral && transport.device_count() > 1) {
        std::string paths;
        for (int i = 0; i < transport.device_count(); ++i) {
            std::string path;
            transport.device_path(path, i);
            paths += (paths.empty() ? "" : ", ") + path;
        }
        return fail(ErrorCode::Ambiguous, std::to_string(transport.device_count()) + " devices match " +
                                              usbIdText(identity.first, identity.second) + ": " + paths);
    }
    return selected(transport, identity, bootMode);
}

// Accepts null because a plain search can run without a product.
void showBootLoaderFound(config::FirmwareSelection* product) {
    if (!product) return;
    product->labels().deviceVersion =
        deviceVersionLabel(product->ui().deviceVerLabel.name, DevicePresence::BootLoader);
}

Result<TargetDevice> searchSpecialPid(HidTransport& transport, const DeviceSearch& search) {
    config::FirmwareSelection& product = *search.product;
    for (const config::SpecialPidEntry& entry : product.specialPidList()) {
        // The chip of an entry whose device is absent must not become the
        // image's chip: the image still holds another entry's firmware.
        const ISP_ChipInfo& row = initialChipRow(ChipIdByName(entry.chipName));
        // Entries may name different chips, so the length is set anew for each one, before either
        // of its two searches.
        transport.set_report_length(row.report_length);
        // Written in the settings file: "0x" means hex, anything else decimal.
        const UsbIdentity own{static_cast<std::uint16_t>(config::ParseProfileInt(entry.vidText)),
                              static_cast<std::uint16_t>(config::ParseProfileInt(entry.pidText))};
        // Has three states: empty when neither identity is present, an error when several nodes
        // were refused, and a device otherwise.
        std::optional<Result<TargetDevice>> found;
        if (transport.find_devices(own.first, own.second, search.checkProductString, search.productString) > 0) {
            found = chosen(transport, search, own, false);
        } else if (search.checkBootLoaderId && transport.find_devices(row.vid, row.pid) > 0) {
            found = chosen(transport, search, {row.vid, row.pid}, true);
            // Tests the inner result, so a refused search leaves the label unchanged.
            if (*found) showBootLoaderFound(search.product);
        }
        if (!found) continue;
        // A refusal ends the search here; going on could pick a later entry's device although this
        // entry's devices are attached.
        if (!*found) return *found;
        // Runs only once the entry's device is known to be present. The boot-loader label is set
        // before this, so a failed load does not prevent it.
        if (Status loaded = product.LoadSpecialPidFirmware(entry); !loaded) {
            return failWith(loaded.error(), "special VID " + entry.vidText + ", PID " + entry.pidText);
        }
        return **found;
    }
    return fail(ErrorCode::NoDevice, "no device of the product's special-PID list is present");
}

}  // namespace

// Repeats the conditions of the plain search below without touching the transport. The two must
// change together, or the no-device message would name identities that were not tried.
std::vector<DeviceSearch::Tried> DeviceSearch::plainIdentities() const {
    std::vector<Tried> tried;
    if (product && !product->specialPidList().empty()) return tried;
    if (identity) tried.push_back({*identity, false});
    if (checkBootLoaderId) {
        const ISP_ChipInfo& row = initialChipRow(chipRow);
        tried.push_back({{row.vid, row.pid}, true});
    }
    return tried;
}

Result<TargetDevice> FindTargetDevice(HidTransport& transport, const DeviceSearch& search) {
    // Set on each call, even when empty, so that a path from an earlier search on the same
    // transport does not restrict this one.
    transport.set_path(search.path);
    if (search.product && !search.product->specialPidList().empty()) return searchSpecialPid(transport, search);

    const ISP_ChipInfo& row = initialChipRow(search.chipRow);
    transport.set_report_length(row.report_length);
    if (search.identity &&
        transport.find_devices(search.identity->first, search.identity->second, search.checkProductString,
                               search.productString) > 0) {
        return chosen(transport, search, *search.identity, false);
    }
    // Reached only when the product's own identity is absent or found nothing, so a device running
    // its firmware wins over one waiting in its boot loader.
    if (search.checkBootLoaderId && transport.find_devices(row.vid, row.pid) > 0) {
        Result<TargetDevice> found = chosen(transport, search, {row.vid, row.pid}, true);
        if (found) showBootLoaderFound(search.product);
        return found;
    }
    std::string tried;
    // With an own identity and the boot-loader search on, the text lists both, the second marked
    // "boot loader"; with neither it says "nothing".
    for (const DeviceSearch::Tried& t : search.plainIdentities()) {
        tried += (tried.empty() ? "" : ", ") + std::string(t.bootLoader ? "boot loader " : "") + usbIdText(t.identity.first, t.identity.second);
    }
    if (!search.path.empty()) tried += " at " + search.path;
    return fail(ErrorCode::NoDevice, "no device found (looked for " + (tried.empty() ? "nothing" : tried) + ")");
}

}  // namespace isp::session
