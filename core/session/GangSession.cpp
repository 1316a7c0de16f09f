/*
 * Runs one update session per device, side by side, from a single set of inputs. runGang validates
 * the shared inputs and loads the firmware into a master image, then finds the devices, and then
 * gives each unit a copy of that image with its own transport and session. Sessions are started in
 * one loop and finished in a second one, which is what lets them overlap. Faults found before the
 * units exist stop the gang as a whole; later ones stay with their unit, unless all units report
 * the same early stop.
 */
#include "core/session/GangSession.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/base/Defaults.h"
#include "core/base/MessageSink.h"
#include "core/base/StopRequest.h"
#include "core/chips/ChipTable.h"
#include "core/engine/Password.h"
#include "core/files/IniFile.h"
#include "core/image/FirmwareImage.h"
#include "core/link/HidTransport.h"
#include "core/product/EmbeddedItems.h"
#include "core/product/FirmwareSelection.h"
#include "core/session/EmbeddedProduct.h"
#include "core/session/FirmwareFile.h"
#include "core/session/Inputs.h"

namespace isp::session {

namespace {

// Copies the data and the listed fields one by one. A field added to FirmwareImage that a run
// depends on must be added here too, or units will work with its default value.
void copyImage(const FirmwareImage& from, FirmwareImage& to) {
    std::memcpy(to.data(), from.data(), FirmwareImage::kSize);
    to.chipId = from.chipId;
    to.chipName = from.chipName;
    to.checksum = from.checksum;
    to.codeSecurity = from.codeSecurity;
    to.ready = from.ready;
    to.zt8DataBytes = from.zt8DataBytes;
}

// Steps a unit may stop at before its device is touched: when every unit
// stops at the same one, the gang's input is at fault, not a unit.
bool beforeDevice(const StepError& stop) {
    switch (stop.step) {
        case Step::Product:
        case Step::Chip:
        case Step::Password:
        case Step::BootCommand:
        case Step::Identity:
        case Step::FirmwareType:
        case Step::Firmware:
        case Step::Record:
        case Step::RollingCode:
        case Step::Devices: return true;
        // Other steps, Search and Interrupted among them, stay the unit's own outcome even if all
        // units share them.
        default: return false;
    }
}

// Member order matters: destruction runs from the bottom up, so the session goes before the
// transport, product and image it was given references or pointers to.
struct Unit {
    std::unique_ptr<FirmwareImage> image = std::make_unique<FirmwareImage>();
    std::unique_ptr<EmbeddedProduct> product;
    std::unique_ptr<HidTransport> transport;
    std::unique_ptr<UpdateSession> session;
    GangUnitOutcome result;
};

}  // namespace

bool GangOutcome::allSucceeded() const {
    // The empty check is needed because all_of over no units is true, which would report success
    // for a gang that did nothing.
    if (stopped || units.empty()) return false;
    return std::all_of(units.begin(), units.end(), [](const GangUnitOutcome& u) { return u.succeeded(); });
}

// Builds the list of identities first, then asks the backend for each identity and interface class
// in turn. The result order, and with it the unit index, follows from this nesting: identity, then
// class, then the backend's own order.
std::vector<GangUnit> listGangUnits(HidTransport& transport, const DeviceSearch& search) {
    struct Identity {
        UsbIdentity ids;
        int reportLength;
        bool checkProductString;
    };
    std::vector<Identity> identities;
    if (search.product && !search.product->specialPidList().empty()) {
        for (const config::SpecialPidEntry& entry : search.product->specialPidList()) {
            const ISP_ChipInfo& row = initialChipRow(ChipIdByName(entry.chipName));
            identities.push_back({{static_cast<std::uint16_t>(config::ParseProfileInt(entry.vidText)),
                                   static_cast<std::uint16_t>(config::ParseProfileInt(entry.pidText))},
                                  row.report_length, search.checkProductString});
            // The boot-loader identity comes from the chip table and is matched without the
            // product string, whatever the search asks for. The plain identities below follow the
            // same rule.
            if (search.checkBootLoaderId) identities.push_back({{row.vid, row.pid}, row.report_length, false});
        }
    } else {
        const int length = initialChipRow(search.chipRow).report_length;
        for (const DeviceSearch::Tried& t : search.plainIdentities())
            identities.push_back({t.identity, length, !t.bootLoader && search.checkProductString});
    }
    std::vector<GangUnit> units;
    for (const Identity& id : identities) {
        // matches() is not passed a length, so it must be set on the transport beforehand. The
        // transport is left with the last identity's length.
        transport.set_report_length(id.reportLength);
        for (HidInterfaceClass cls : {HidInterfaceClass::Hid, HidInterfaceClass::Mouse, HidInterfaceClass::Keyboard}) {
            for (const HidDeviceInfo& info : transport.backend().enumerate(cls)) {
                if (!transport.matches(info, id.ids.first, id.ids.second, id.checkProductString, search.productString))
                    continue;
                // One node can match more than once, for example when two list entries name the
                // same chip and so yield the same boot-loader identity. The first match keeps its
                // place.
                const bool known = std::any_of(units.begin(), units.end(),
                                               [&](const GangUnit& u) { return u.path == info.path; });
                // units.size() is read before the new element is added, so indexes run 0, 1, 2
                // without gaps.
                if (!known) units.push_back({units.size(), info.path, info.port});
            }
        }
    }
    return units;
}

GangOutcome runGang(const GangRequest& request, MessageSink& messages, const OpenDevices& openDevices,
                    const GangUnitSetup& setup) {
    GangOutcome gang;
    // Returns a copy of `gang` as it stands, so anything the caller should see along with the
    // stop, such as `searched`, has to be filled in first.
    auto stop = [&gang](Step step, Error error, bool told = false) {
        gang.stopped = StepError{step, std::move(error), told};
        return gang;
    };
    const UpdateRequest& common = request.unit;
    auto versionStore = [&request] {
        return request.deviceVersionFile.empty() ? config::DeviceVersionStore::forThisProgram()
                                                 : config::DeviceVersionStore(request.deviceVersionFile);
    };

    // 1. The product: its items once; a product state for the search.
    std::optional<config::EmbeddedItems> ownItems;
    const config::EmbeddedItems* items = request.productItems;
    FirmwareImage master;
    std::unique_ptr<EmbeddedProduct> product;
    if (common.firmwareFile.empty()) {
        if (!items) {
            Result<config::EmbeddedItems> read = config::EmbeddedItems::readSelf();
            if (!read) {
                // A program without a product gets a plain message; other read errors are passed
                // on unchanged.
                if (read.error().code == ErrorCode::NotFound)
                    return stop(Step::Product, Error{ErrorCode::NotFound, "this program carries no product"});
                return stop(Step::Product, read.error());
            }
            ownItems = std::move(*read);
            items = &*ownItems;
        }
        // Opening works on the master image, and the gang's chip name is taken from that image
        // further down, so this must come first.
        Result<std::unique_ptr<EmbeddedProduct>> opened =
            EmbeddedProduct::open(*items, master, messages, versionStore(), request.productTempRoot);
        if (!opened) return stop(Step::Product, opened.error());
        product = std::move(*opened);
    }

    // 2. The inputs every unit shares.
    const bool specialPid = product && product->hasSpecialPid();
    gang.chipName = product ? master.chipName : common.chipName;
    const Result<int> row = chipRowOf(gang.chipName);
    // With a special-PID list an unknown chip is accepted, since the identities then come from the
    // list's entries; the search gets row 0 as a placeholder.
    if (!row && !specialPid) return stop(Step::Chip, row.error());
    // The request wins over the product, and the product over the default. A password given as
    // empty text still counts as given.
    const std::string password = common.password   ? *common.password
                                 : product          ? product->password()
                                                    : std::string(defaults::kPassword);
    if (const Result<PackedPassword> packed = CheckPassword(password); !packed) return stop(Step::Password, packed.error());
    const std::string bootCommand =
        common.bootCommand ? *common.bootCommand : product ? product->bootCommand() : std::string();
    if (!bootCommand.empty() && !isBootCommand(bootCommand)) {
        return stop(Step::BootCommand, Error{ErrorCode::InvalidInput, "a boot command is exactly 16 hex digits"});
    }
    // The pair comes whole from one source. If the request gives just one of the two texts, the
    // product does not supply the other.
    const bool productIdentity = product && common.vidText.empty() && common.pidText.empty();
    const Result<std::optional<UsbIdentity>> identity = productIdentity
                                                            ? parseIdentity(product->vidText(), product->pidText())
                                                            : parseIdentity(common.vidText, common.pidText);
    if (!identity) return stop(Step::Identity, identity.error());
    if (!product && common.loadFirmwareFile) {
        const StepResult<FirmwareType> type =
            firmwareFileType(gang.chipName, common.firmwareType, common.firmwareFile.string());
        // The StepError is assigned whole instead of going through `stop`, which keeps its step
        // and told flag. The comma expression then returns `gang`.
        if (!type) return gang.stopped = type.error(), gang;
        const StepResult<LoadedFirmware> loaded =
            loadFirmwareFile(master, gang.chipName, *type, common.firmwareFile.string(), messages);
        if (!loaded) return gang.stopped = loaded.error(), gang;
    }

    // 3. The devices.
    const Result<HidTransport*> opened = openDevices();
    if (!opened) return stop(Step::Devices, opened.error());
    HidTransport& discovery = **opened;

    // 4. The units.
    DeviceSearch search;
    search.chipRow = row.value_or(0);
    search.identity = *identity;
    if (product) {
        search.checkProductString = product->ui().checkProductString;
        search.productString = product->ui().productString;
        search.checkBootLoaderId = product->ui().checkBootLoaderId;
        search.product = &product->selection();
    }
    std::vector<GangUnit> found;
    if (request.paths.empty()) {
        found = listGangUnits(discovery, search);
        if (found.empty()) {
            gang.searched = search.plainIdentities();
            return stop(Step::Search, Error{ErrorCode::NoDevice, "no device found"});
        }
    } else {
        // Paths named by the request keep their order and are not matched against the search
        // identities here.
        for (const std::string& path : request.paths) {
            std::string port = discovery.backend().portOf(path);
            found.push_back({found.size(), path, std::move(port)});
        }
    }
    if (common.stop && common.stop->requested()) {
        return stop(Step::Interrupted, Error{ErrorCode::Interrupted, "stopped before the devices were worked on"});
    }

    // 5. Each unit's own run, started one after the other.
    std::vector<Unit> units(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        Unit& unit = units[i];
        // Set before anything can fail, so a unit that stops early can still be told by its path
        // and port.
        unit.result.unit = found[i];
        // `setup` must fill in both pointers: they are dereferenced below without a check.
        const GangUnitIo io = setup(found[i]);
        // Comes before the unit's product is opened, because opening may load firmware into this
        // image and a later copy would overwrite it.
        copyImage(master, *unit.image);
        if (items) {
            // The settings the gang's product unpacked, read again: it
            // outlives every unit's run.
            Result<std::unique_ptr<EmbeddedProduct>> own = EmbeddedProduct::open(
                *items, *unit.image, *io.messages, versionStore(), request.productTempRoot, product.get());
            if (!own) {
                unit.result.outcome.stopped = StepError{Step::Product, own.error()};
                // Leaves `session` null; the finishing loop tests for that and keeps the outcome
                // set here.
                continue;
            }
            unit.product = std::move(*own);
        }
        // Backend and clock are shared, but the transport is not, since it holds state of its own
        // such as the report length.
        unit.transport = std::make_unique<HidTransport>(discovery.backend(), discovery.clock());
        unit.transport->set_trace(discovery.trace());
        unit.session = std::make_unique<UpdateSession>(*unit.image, *io.messages, *io.listener, unit.product.get());
        UpdateRequest own = common;
        own.devicePath = found[i].path;
        own.refuseSeveral = true;
        own.loadFirmwareFile = false;  // loaded once, above
        own.reserveRollingValue = true;
        own.recordPort = true;
        own.onDevice = io.onDevice;
        // The lambda captures this pointer by value, not the loop's `unit` reference. The
        // transport itself lives in `units` until the function returns.
        HidTransport* transport = unit.transport.get();
        unit.session->start(own, [transport]() -> Result<HidTransport*> { return transport; });
    }

    // 6. Every run to its end.
    for (Unit& unit : units) {
        if (unit.session) unit.result.outcome = unit.session->finish();
        gang.units.push_back(std::move(unit.result));
    }
    // front() is valid because both ways of filling `found` yield at least one unit.
    const GangUnitOutcome& first = gang.units.front();
    if (first.outcome.stopped && beforeDevice(*first.outcome.stopped)) {
        // Step and message must both match. Two units stopped at Record with the same text become
        // one gang stop; with different texts both outcomes are kept.
        const bool same = std::all_of(gang.units.begin(), gang.units.end(), [&](const GangUnitOutcome& u) {
            return u.outcome.stopped && u.outcome.stopped->step == first.outcome.stopped->step &&
                   u.outcome.stopped->error.message == first.outcome.stopped->error.message;
        });
        if (same) {
            // The copy has to precede clear(), because `first` refers to an element of the list
            // being emptied.
            gang.stopped = first.outcome.stopped;
            gang.units.clear();
        }
    }
    return gang;
}

}  // namespace isp::session
