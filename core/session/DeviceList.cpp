/*
 * Settles the identity and report length from the chip and the typed IDs before opening the
 * devices, so bad input is reported without calling openDevices. It then enumerates the interface
 * classes, drops nodes of another identity, and records the rest with their match result and the
 * outcome of a trial open. A node that cannot be opened stays in the listing with its error,
 * because that refusal is part of the answer.
 */
#include "core/session/DeviceList.h"

#include "core/chips/ChipTable.h"
#include "core/link/HidTransport.h"
#include "core/session/Inputs.h"

namespace isp::session {

StepResult<DeviceListing> ListDevices(const std::string& chipName, const std::string& vidText,
                                      const std::string& pidText, const OpenDevices& openDevices) {
    DeviceListing listing;
    std::optional<UsbIdentity> identity;
    if (!chipName.empty()) {
        const Result<int> row = chipRowOf(chipName);
        if (!row) return stopAt(Step::Chip, row.error());
        const ISP_ChipInfo& info = initialChipRow(*row);
        listing.reportLength = info.report_length;
        identity = UsbIdentity{info.vid, info.pid};
    }
    const Result<std::optional<UsbIdentity>> given = parseIdentity(vidText, pidText);
    if (!given) return stopAt(Step::Identity, given.error());
    if (*given) identity = *given;
    // Kept as a flag because the identity field stays 0:0 when none was given, which could not be
    // told apart from a typed 0:0.
    listing.everyDevice = !identity;
    if (identity) listing.identity = *identity;

    const Result<HidTransport*> opened = openDevices();
    if (!opened) return stopAt(Step::Devices, opened.error());
    HidTransport& transport = **opened;
    transport.set_report_length(listing.reportLength);
    HidBackend& backend = transport.backend();
    const auto [vid, pid] = listing.identity;
    for (HidInterfaceClass cls : {HidInterfaceClass::Hid, HidInterfaceClass::Mouse, HidInterfaceClass::Keyboard}) {
        for (const HidDeviceInfo& info : backend.enumerate(cls)) {
            if (!listing.everyDevice && (info.vid != vid || info.pid != pid)) continue;
            ListedDevice device;
            device.info = info;
            device.interfaceClass = cls;
            device.bootLoaderOf = chipsWithBootLoader({info.vid, info.pid});
            if (listing.everyDevice) {
                // Matches when it has the report length of a chip whose boot loader it looks like.
                for (const std::string& chip : device.bootLoaderOf) {
                    // The match rule uses the transport's current report length, so it is set
                    // again for each candidate chip. If the candidates use 8 and 64 bytes, a match
                    // under either length is enough.
                    transport.set_report_length(initialChipRow(*chipRowOf(chip)).report_length);
                    device.matches = device.matches || transport.matches(info, info.vid, info.pid, false, {});
                }
            } else {
                device.matches = transport.matches(info, vid, pid, false, {});
            }
            listing.matching += device.matches;
            const HidOpenResult access = backend.open(info.path);
            device.access = access.error;
            device.accessDetail = access.detail;
            listing.devices.push_back(std::move(device));
        }
    }
    return listing;
}

}  // namespace isp::session
