// One update run as a program drives it, without its user interface: the
// Start sequence up to the worker thread, and the handling of the result.
//
// start(), in this order:
//   1. chip: the chip table row of the chip name (with a product, its chip);
//   2. password: checked and packed (CheckPassword);
//   3. boot command and VID/PID texts checked;
//   4. a firmware file named by the request is loaded (a command line; the
//      window has loaded its file before Start); the production record, when
//      one is named, is opened for appending (created when missing), so a
//      record that cannot be written stops the run before any device;
//   5. the rolling code, for a loaded file only (never for an embedded
//      product), is checked: the companion file, its settings, and the
//      production record, which must not show the value in a device
//      already. This comes before the devices so that an unusable companion
//      file is told as an input fault before anything is opened;
//   6. the devices are reached (the program's opener), then, after the
//      request's settle time, the report length of the chip row is set;
//   7. the device search (FindTargetDevice); after a special-PID hit the
//      chip is the entry's, and its report length is set again;
//   8. the rolling value is stamped into the image, with the companion
//      file's folder locked until the advance (checked again under the lock;
//      a Count that the record shows in a run that never finished is moved
//      past first, with a note), and a "started" line naming it goes to the
//      record before the device is programmed;
//   9. the device-version list chooses the firmware when it has entries;
//      when no entry's firmware loads, the run ends as failed without any
//      device traffic (its record line says "no-firmware-for-version");
//  10. the job is filled (chip row, step times, image, VID/PID, packed
//      password, security level, boot command) and the worker started.
// finish() waits for the worker; after a success it advances the rolling
// code, then writes the record line (the "started" line written before the
// device was touched already names the value, so Count moves on even when
// the result line cannot be written).
//
// Notifications: the engine's go to the program's EngineListener (on the
// worker thread); messages a user must see, the X'tal question and notes go
// to its MessageSink.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/Result.h"
#include "core/engine/ISP_Engine.h"
#include "core/engine/ISP_EngineWorker.h"
#include "core/engine/ISP_Job.h"
#include "core/image/ImageMessages.h"
#include "core/session/FindTargetDevice.h"
#include "core/session/OpenDevices.h"
#include "core/session/Step.h"

namespace isp {
class EngineListener;
class FirmwareImage;
class HidTransport;
class TransferWatch;
class MessageSink;
class StopRequest;
}  // namespace isp

namespace isp::config {
class FolderLock;
class ProductionRecord;
struct RollingCodeSettings;
}  // namespace isp::config

namespace isp::session {

class EmbeddedProduct;


struct UpdateRequest {
    // The chip the firmware is for. With an embedded product: ignored, the
    // product's chip applies.
    std::string chipName;
    // The firmware file: loaded by start() when `loadFirmwareFile`, and the
    // file whose companion holds the rolling code. Empty with a product.
    std::filesystem::path firmwareFile;
    bool loadFirmwareFile = true;
    std::string firmwareType;  // "hex", "bin", "zt8" (any letter case); empty: by the file name

    // Unset: the product's value, else the built-in one.
    std::optional<std::string> password;
    std::optional<int> securityLevel;        // 0..3
    std::optional<std::string> bootCommand;  // empty or 16 hex digits
    // The product's own VID/PID as typed (hex digits). Both empty: the
    // product's, or none without a product.
    std::string vidText, pidText;

    // The device search: only the node at this path; several matching nodes
    // stop the run instead of the first being taken (DeviceSearch).
    std::string devicePath;
    bool refuseSeveral = false;
    // Told of the device the run is for, once the search has chosen it and
    // before the worker starts (a command line prints its path).
    std::function<void(const TargetDevice&, const std::string& chipName)> onDevice;

    bool rollingCode = false;                     // stamp and advance the companion file's value
    // Several units at once: Count moves on right after the stamp, under the
    // lock, which is then let go, so the next unit reserves the next value
    // while this one is programmed. A failed run's value stays unused (its
    // record line names it). Otherwise the lock is held until the advance
    // after a success.
    bool reserveRollingValue = false;
    // The record line ends with the device's USB port (when known).
    bool recordPort = false;
    std::filesystem::path recordFile;             // production record; empty: none
    std::string title{kDefaultApplicationTitle};  // caption of the boxes the readers show
    int settleMs = 0;                             // busy-wait before the device search
    std::function<void()> onWorkerStart;          // runs first on the worker thread (the priority)
    // Asked (Ctrl-C), the session stops before the device is worked on
    // (Step::Interrupted), or the run ends at its next step or frame
    // (UpdateOutcome::interrupted). Must outlive the run; null: never asked.
    const StopRequest* stop = nullptr;
};

struct UpdateOutcome {
    // Set when the session stopped at a step instead of ending with a run.
    // Two such steps still count as a failed run: Search with a code other
    // than NoDevice (the device was there, its special-PID firmware did not
    // load) and DeviceVersion (no firmware for the device's version).
    std::optional<StepError> stopped;
    // Search ended with NoDevice: the identities that were looked for.
    std::vector<DeviceSearch::Tried> searched;
    std::optional<TargetDevice> device;  // the device the run was for
    std::string chipName;                // the chip the run was for
    std::int32_t deviceVersion = 0;      // DeviceVersion: the version no firmware was found for

    bool ran = false;        // the engine ran
    bool succeeded = false;  // ... and programmed the device
    bool interrupted = false;  // ... and stopped on the request's stop (the record says "interrupted")
    bool passwordRefused = false;  // ... and failed because the device refused the password
    std::int64_t runMicros = 0;
    std::int64_t programmedBytes = 0;  // after a success: the data bytes the run's frames carried
    std::optional<Error> transferFailure;  // a failed run whose last transfer failed: why
    std::string rollingValue;              // the value stamped; empty when none
    Status record;   // writing the record line (also for a no-firmware-for-version run)
    Status advance;  // advancing the rolling code after a success

    // The device was worked on, or at least chosen, and the run counts as failed.
    bool failedRun() const;
};

class UpdateSession {
public:
    // `product`, when given, must outlive the session; so must everything else.
    UpdateSession(FirmwareImage& image, MessageSink& messages, EngineListener& listener,
                  EmbeddedProduct* product = nullptr);
    ~UpdateSession();
    UpdateSession(const UpdateSession&) = delete;
    UpdateSession& operator=(const UpdateSession&) = delete;

    // The Start sequence. Nothing, once the worker runs; else where it stopped
    // (Step::Worker while the previous run of this session still goes).
    std::optional<StepError> start(const UpdateRequest& request, const OpenDevices& openDevices);
    // True while the worker runs.
    bool running() const { return worker_.running(); }
    // Waits for the worker (a window calls it once the done notification has
    // arrived), writes the record line and advances the rolling code after a
    // success: once per run; a second call gives the same outcome again.
    // After a start() that stopped: what is known about the stop. A start()
    // that stops releases the rolling-code lock at once; a started run must
    // be finished before the next start().
    UpdateOutcome finish();

private:
    std::optional<StepError> prepare(const UpdateRequest& request, const OpenDevices& openDevices);
    // Check: the companion file, its settings and the record, without a lock.
    // Stamp: the same under the folder lock, then the value into the image.
    enum class RollingStep { Check, Stamp };
    Status applyRollingCode(const std::filesystem::path& firmwareFile, const std::string& title, RollingStep step);
    // Under the lock: while the record holds a "started" line of Count with
    // no result, Count moves on (a note says so), and `settings` are read again.
    Status movePastUnfinished(const std::string& title, config::RollingCodeSettings& settings);
    Status writeRecord(const std::string& result, std::uint16_t checksum);

    FirmwareImage& image_;
    MessageSink& messages_;
    EngineListener& listener_;
    EmbeddedProduct* product_;

    HidTransport* transport_ = nullptr;
    std::unique_ptr<ISP_Engine> engine_;
    ISP_EngineWorker worker_;
    ISP_Job job_;
    int row_ = 0;
    std::uint16_t runChecksum_ = 0;
    bool rollingCode_ = false;
    bool rollingReserved_ = false;  // Count already moved on past the stamped value
    bool recordPort_ = false;
    std::filesystem::path companion_;
    std::unique_ptr<config::FolderLock> rollingLock_;
    std::unique_ptr<config::ProductionRecord> record_;
    std::unique_ptr<TransferWatch> watch_;
    UpdateOutcome outcome_;
    bool collected_ = true;  // finish() has taken the last started run's result
};

// What a command line does with one update: the product embedded in this
// program when the request names no firmware file (opening it is
// Step::Product), then start() and finish().
UpdateOutcome runUpdate(const UpdateRequest& request, FirmwareImage& image, MessageSink& messages,
                        EngineListener& listener, const OpenDevices& openDevices);

}  // namespace isp::session
