// Several units updated at once ("gang programming"): every attached device
// the search finds, or a chosen set of device nodes, each in its own update
// run (UpdateSession) on its own worker thread, side by side.
//
// runGang, in this order:
//   1. the product embedded in this program, when the request names no
//      firmware file: its items are read and its settings package unpacked
//      once; each unit opens its own product state from them (a
//      device-version or special-PID list loads firmware into that unit's
//      image only);
//   2. the chip, the password, the boot command and the VID/PID texts, and a
//      firmware file named by the request, loaded once: a fault there stops
//      the whole gang before any device;
//   3. the devices (the program's opener, once; its backend and clock serve
//      every unit);
//   4. the units: the request's paths, or else every device the search finds
//      (the product's own identity, then the chip's boot-loader identity;
//      with a special-PID list, each entry's identities) in that order;
//      none found stops the gang at Step::Search (NoDevice);
//   5. each unit gets its own copy of the image, its own transport bound to
//      its node (which follows the unit by its USB port through its restart
//      into the boot loader), its own message sink and listener, and its own
//      session; the sessions start one after the other, and each unit's
//      rolling value is reserved under the companion file's lock as its
//      session starts (UpdateRequest::reserveRollingValue), so two units
//      never get the same value, and a unit's record line ends with its port;
//   6. every started run is waited for; a unit that failed or stopped does
//      not stop the others.
// When every unit stopped at the same step before its device was touched
// (a record file that cannot be written, an unusable rolling-code file),
// that step is the gang's stop.
//
// Nothing mutable is shared between the runs: each has its own chip table
// (inside its engine), image, job, transport and product state. The stop
// request and the backend are shared; both are safe to use from several
// threads.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/session/FindTargetDevice.h"
#include "core/session/OpenDevices.h"
#include "core/session/Step.h"
#include "core/session/UpdateSession.h"

namespace isp {
class EngineListener;
class HidBackend;
class MessageSink;
}  // namespace isp

namespace isp::config {
class EmbeddedItems;
}

namespace isp::session {

struct GangRequest {
    // What every unit's run uses. devicePath, refuseSeveral,
    // reserveRollingValue and recordPort are set per unit.
    UpdateRequest unit;
    // The units' device nodes; empty: every device the search finds.
    std::vector<std::string> paths;
    // The product's items instead of this program's own (tests); null: read
    // this program's file when `unit.firmwareFile` is empty.
    const config::EmbeddedItems* productItems = nullptr;
    // Where the product's settings package is unpacked (empty: the usual
    // temporary folder) and its device versions are kept (empty: beside
    // this program); tests give their own.
    std::filesystem::path productTempRoot;
    std::filesystem::path deviceVersionFile;
};

// A unit as the program learns of it, before its run starts.
struct GangUnit {
    std::size_t index = 0;  // in the order of the units
    std::string path;       // its device node
    std::string port;       // its USB port path; empty when unknown
};

// What a program gives each unit: where its messages and notifications go,
// and what it is told once its device is chosen. Both must outlive runGang.
struct GangUnitIo {
    MessageSink* messages = nullptr;
    EngineListener* listener = nullptr;
    std::function<void(const TargetDevice&, const std::string& chipName)> onDevice;
};
using GangUnitSetup = std::function<GangUnitIo(const GangUnit&)>;

struct GangUnitOutcome {
    GangUnit unit;
    UpdateOutcome outcome;
    bool succeeded() const { return outcome.succeeded && outcome.record && outcome.advance; }
};

struct GangOutcome {
    // Set when the gang stopped before any unit's run (steps 1 to 4, or the
    // same stop of every unit).
    std::optional<StepError> stopped;
    std::vector<DeviceSearch::Tried> searched;  // stopped at Search (NoDevice): what was looked for
    std::string chipName;
    std::vector<GangUnitOutcome> units;  // in unit order; empty when stopped
    bool allSucceeded() const;
};

// `messages` gets what concerns the gang as a whole (a firmware file's
// reader messages, the product's notes). `setup` is called once per unit, on
// the calling thread, before the unit's session starts.
GangOutcome runGang(const GangRequest& request, MessageSink& messages, const OpenDevices& openDevices,
                    const GangUnitSetup& setup);

// The device nodes the search of `search` finds on `backend`, each once,
// in search order (every identity's matches over all interface classes),
// with their ports. The transport gives the matching rule; its report
// length is changed.
std::vector<GangUnit> listGangUnits(HidTransport& transport, const DeviceSearch& search);

}  // namespace isp::session
