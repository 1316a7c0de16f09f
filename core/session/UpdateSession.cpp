#include "core/session/UpdateSession.h"

#include <ctime>

#include "core/base/Clock.h"
#include "core/base/Defaults.h"
#include "core/base/MessageSink.h"
#include "core/chips/ChipTable.h"
#include "core/engine/Password.h"
#include "core/files/AtomicFile.h"
#include "core/image/FirmwareImage.h"
#include "core/link/HidTransport.h"
#include "core/production/ProductionRecord.h"
#include "core/production/RollingCode.h"
#include "core/session/EmbeddedProduct.h"
#include "core/session/FirmwareFile.h"
#include "core/session/Inputs.h"
#include "core/link/TransferWatch.h"

namespace isp::session {

namespace fs = std::filesystem;

namespace {
// Failure texts of the engine go to the listener's reportText, as a
// program's standard output would show them.
constexpr ReportMode kReportToListener = ReportMode::Print;
constexpr const char* kRollingCode = "rolling code";
}  // namespace

bool UpdateOutcome::failedRun() const {
    if (!stopped) return ran && !succeeded;
    if (stopped->step == Step::DeviceVersion) return true;
    return stopped->step == Step::Search && stopped->error.code != ErrorCode::NoDevice &&
           stopped->error.code != ErrorCode::Ambiguous;
}

UpdateSession::UpdateSession(FirmwareImage& image, MessageSink& messages, EngineListener& listener,
                             EmbeddedProduct* product)
    : image_(image), messages_(messages), listener_(listener), product_(product) {}

UpdateSession::~UpdateSession() {
    // The worker reads the job and the image, and reports to the engine: it ends first.
    worker_.wait();
    watch_.reset();
}

std::optional<StepError> UpdateSession::start(const UpdateRequest& request, const OpenDevices& openDevices) {
    // The running worker reads the job, the image and the engine.
    if (worker_.running()) return StepError{Step::Worker, Error{ErrorCode::InvalidInput, "a run is still going"}};
    // A run whose result was never collected would lose its record line and
    // its rolling-code advance, and the next device would get the same value.
    if (!collected_) {
        return StepError{Step::Worker, Error{ErrorCode::InvalidInput, "the previous run has not been finished"}};
    }
    outcome_ = {};
    rollingCode_ = false;
    rollingReserved_ = false;
    recordPort_ = request.recordPort;
    rollingLock_.reset();
    record_.reset();
    watch_.reset();
    std::optional<StepError> stopped = prepare(request, openDevices);
    if (stopped) {
        outcome_.stopped = stopped;
        // Nothing will be advanced: another station may stamp now.
        rollingCode_ = false;
        rollingLock_.reset();
        watch_.reset();
    } else {
        collected_ = false;
    }
    return stopped;
}

std::optional<StepError> UpdateSession::prepare(const UpdateRequest& request, const OpenDevices& openDevices) {
    auto stop = [](Step step, Error error) { return StepError{step, std::move(error)}; };

    // 1. The chip. A special-PID list chooses the chip itself later.
    const bool specialPid = product_ && product_->hasSpecialPid();
    outcome_.chipName = product_ ? image_.chipName : request.chipName;
    const Result<int> row = chipRowOf(outcome_.chipName);
    if (!row && !specialPid) return stop(Step::Chip, row.error());
    row_ = row.value_or(0);

    // 2. The password.
    const std::string password =
        request.password ? *request.password : product_ ? product_->password() : std::string(defaults::kPassword);
    const Result<PackedPassword> packed = CheckPassword(password);
    if (!packed) return stop(Step::Password, packed.error());

    // 3. The boot command and the product's own identity.
    const std::string bootCommand =
        request.bootCommand ? *request.bootCommand : product_ ? product_->bootCommand() : std::string();
    if (!bootCommand.empty() && !isBootCommand(bootCommand)) {
        return stop(Step::BootCommand, Error{ErrorCode::InvalidInput, "a boot command is exactly 16 hex digits"});
    }
    const bool productIdentity = product_ && request.vidText.empty() && request.pidText.empty();
    const Result<std::optional<UsbIdentity>> identity =
        productIdentity ? parseIdentity(product_->vidText(), product_->pidText())
                        : parseIdentity(request.vidText, request.pidText);
    if (!identity) return stop(Step::Identity, identity.error());

    // 4. A firmware file to load now.
    if (!product_ && request.loadFirmwareFile) {
        const StepResult<FirmwareType> type = firmwareFileType(outcome_.chipName, request.firmwareType,
                                                               request.firmwareFile.string());
        if (!type) return type.error();
        const StepResult<LoadedFirmware> loaded =
            loadFirmwareFile(image_, outcome_.chipName, *type, request.firmwareFile.string(), messages_);
        if (!loaded) return loaded.error();
    }
    // The firmware as loaded, before any rolling value: it names the run in the record.
    const std::uint16_t loadedChecksum = image_.ImageChecksum(image_.chipId);
    if (!request.recordFile.empty()) {
        record_ = std::make_unique<config::ProductionRecord>(request.recordFile);
        // Before any device is touched: a run whose line cannot be written
        // must not program a device (nor stamp a value nobody can trace).
        if (Status writable = record_->checkWritable(); !writable) return stop(Step::Record, writable.error());
    }

    // 5. The rolling code is checked before any device is opened, so a
    // companion file that cannot be used is an input fault told before the
    // device is touched; it is stamped after the device search.
    if (request.rollingCode) {
        if (product_) {
            return stop(Step::RollingCode,
                        Error{ErrorCode::InvalidInput, "an embedded product never stamps a rolling code"});
        }
        if (Status checked = applyRollingCode(request.firmwareFile, request.title, RollingStep::Check); !checked) {
            return stop(Step::RollingCode, checked.error());
        }
    }

    // 6. The devices.
    const Result<HidTransport*> transport = openDevices();
    if (!transport) return stop(Step::Devices, transport.error());
    transport_ = *transport;
    if (request.settleMs > 0) transport_->clock().spin(request.settleMs);
    transport_->set_report_length(initialChipRow(row_).report_length);

    const auto stopAsked = [&request] { return request.stop && request.stop->requested(); };
    const auto interrupted = [&stop] {
        return stop(Step::Interrupted, Error{ErrorCode::Interrupted, "stopped before the device was worked on"});
    };
    if (stopAsked()) return interrupted();

    // 7. The device search.
    DeviceSearch search;
    search.chipRow = row_;
    search.identity = *identity;
    search.path = request.devicePath;
    search.refuseSeveral = request.refuseSeveral;
    if (product_) {
        search.checkProductString = product_->ui().checkProductString;
        search.productString = product_->ui().productString;
        search.checkBootLoaderId = product_->ui().checkBootLoaderId;
        search.product = &product_->selection();
    }
    const Result<TargetDevice> found = FindTargetDevice(*transport_, search);
    if (!found) {
        if (found.error().code == ErrorCode::NoDevice) outcome_.searched = search.plainIdentities();
        return stop(Step::Search, found.error());
    }
    outcome_.device = *found;
    if (specialPid) {
        // The entry whose device is present has loaded its firmware and chip.
        row_ = image_.chipId;
        outcome_.chipName = image_.chipName;
        transport_->set_report_length(initialChipRow(row_).report_length);
    }
    if (request.onDevice) request.onDevice(*found, outcome_.chipName);

    // 8. The rolling value is stamped, with the companion file's folder
    // locked from here to the advance. The record says which value is about
    // to go into a device before the device is programmed, so a run that
    // dies part-way leaves that value marked as possibly used.
    if (request.rollingCode) {
        if (Status applied = applyRollingCode(request.firmwareFile, request.title, RollingStep::Stamp); !applied) {
            return stop(Step::RollingCode, applied.error());
        }
        if (Status started = writeRecord(config::ProductionRecord::kStarted, loadedChecksum); !started) {
            return stop(Step::RollingCode, std::move(started.error()).context("the device was not touched"));
        }
        if (request.reserveRollingValue) {
            const Result<config::RollingCode::Advanced> advanced =
                rollingLock_ ? config::RollingCode::AdvanceRollingCodeLocked(companion_, row_)
                             : config::RollingCode::AdvanceRollingCode(companion_, row_);
            rollingLock_.reset();
            if (!advanced) {
                rollingCode_ = false;
                Error why = advanced.error();
                return stop(Step::RollingCode, std::move(why).context("cannot reserve value " + outcome_.rollingValue +
                                                            "; the device was not touched"));
            }
            rollingReserved_ = true;
        }
    }

    const ISP_ChipInfo& info = initialChipRow(row_);
    // After the boot command the device comes back under its boot-loader identity.
    transport_->set_reselect_identity(std::make_pair(info.vid, info.pid));

    // 9. The device-version list.
    if (product_ && product_->hasVersionList() &&
        !product_->selection().SelectByDeviceVersion(found->bootMode, found->hidVersion)) {
        outcome_.deviceVersion = product_->selection().deviceVersion();
        // No firmware for this device: the run ends as failed without touching it.
        outcome_.record = writeRecord("no-firmware-for-version", loadedChecksum);
        return stop(Step::DeviceVersion,
                    Error{ErrorCode::NotFound, "no firmware of the product loads for device version " +
                                                   std::to_string(outcome_.deviceVersion)});
    }
    runChecksum_ = product_ ? image_.ImageChecksum(image_.chipId) : loadedChecksum;

    if (stopAsked()) return interrupted();

    // 10. The job and the worker.
    job_ = {};
    job_.chip_row = row_;
    job_.sequence_number = 1;
    job_.setStepTimesForRow();
    job_.image = std::span<const std::uint8_t>(image_.data(), FirmwareImage::kSize);
    job_.vid = found->vid;
    job_.pid = found->pid;
    job_.password = *packed;
    job_.security_level = request.securityLevel ? *request.securityLevel : product_ ? product_->codeSecurity() : 0;
    job_.boot_command = bootCommand;

    engine_ = std::make_unique<ISP_Engine>(*transport_, transport_->clock());
    engine_->report_mode = kReportToListener;
    if (product_) {
        engine_->check_data_enabled = product_->ui().enableCheckData;
        engine_->check_data_value = static_cast<std::uint32_t>(product_->ui().checkData);
    }
    engine_->setListener(&listener_);
    engine_->setMessageSink(&messages_);
    engine_->setStopRequest(request.stop);
    // The engine keeps only whether a transfer worked; this says why one did not.
    watch_ = std::make_unique<TransferWatch>(*transport_);
    try {
        if (!worker_.start(*engine_, job_, request.onWorkerStart)) {
            return stop(Step::Worker, Error{ErrorCode::InvalidInput, "a run is still going"});
        }
    } catch (const std::exception& e) {
        return stop(Step::Worker, Error{ErrorCode::Io, std::string("cannot start the worker thread: ") + e.what()});
    }
    return std::nullopt;
}

Status UpdateSession::applyRollingCode(const fs::path& firmwareFile, const std::string& title, RollingStep step) {
    companion_ = config::RollingCode::companionPath(firmwareFile);
    std::error_code ec;
    if (!fs::exists(companion_, ec)) {
        return failWith({ErrorCode::NotFound, "there is no rolling code file " + companion_.string()}, kRollingCode);
    }
    // Held until the advance, so two stations sharing the file never stamp the
    // same value. The settings are checked again under it: another station
    // may have moved Count on since the first check.
    if (step == RollingStep::Stamp) {
        Result<config::FolderLock> lock = config::FolderLock::acquire(companion_);
        if (lock) {
            rollingLock_ = std::make_unique<config::FolderLock>(std::move(*lock));
        } else {
            messages_.note(std::string(kRollingCode) + ": cannot lock the folder of " + companion_.string() + " (" +
                           lock.error().message +
                           "): another station using the same file could stamp the same value");
        }
    }
    config::RollingCodeSettings settings;
    if (!config::RollingCode::CheckRollingCodeSettings(companion_, image_, messages_, title, &settings)) {
        const Result<config::RollingCodeLayout> where =
            config::RollingCode::layout(initialChipRow(image_.chipId).image_kind, image_.chipId, settings);
        if (!where) {
            return failWith({ErrorCode::BadFormat, "the settings in " + companion_.string() +
                                                       " cannot be used: " + where.error().message},
                            kRollingCode);
        }
        return failWith({ErrorCode::BadFormat, "the settings in " + companion_.string() +
                                                   " do not fit this firmware (the range must be blank, Count and "
                                                   "Step hexadecimal and no wider than the range, the range at most "
                                                   "8 bytes and inside the image)"},
                        kRollingCode);
    }
    if (config::RollingCode::parseHex(settings.step).value_or(0) == 0) {
        return failWith({ErrorCode::InvalidInput, "Step in " + companion_.string() +
                                                      " is 0, so every device would get the same value"},
                        kRollingCode);
    }
    if (record_ && step == RollingStep::Stamp) {
        if (Status moved = movePastUnfinished(title, settings); !moved) return moved;
    }
    if (record_) {
        const Result<std::optional<int>> line = record_->findSuccessfulRolling(image_.chipName, settings.count);
        // The record names its file in its own words.
        if (!line) return std::unexpected(line.error());
        if (*line) {
            return failWith({ErrorCode::InvalidInput, "the value " + settings.count + " is already in a device (" +
                                                          record_->path().string() + ", line " +
                                                          std::to_string(**line) + "); advance Count in " +
                                                          companion_.string() + " first"},
                            kRollingCode);
        }
    }
    if (step == RollingStep::Check) return {};
    const Result<config::RollingCode::Applied> applied = config::RollingCode::ApplyRollingCode(companion_, image_);
    // So does the stamp; whatever the reason, the run cannot go on with this file.
    if (!applied) return fail(ErrorCode::InvalidInput, applied.error().message);
    rollingCode_ = true;
    outcome_.rollingValue = applied->countText;
    return {};
}

Status UpdateSession::movePastUnfinished(const std::string& title, config::RollingCodeSettings& settings) {
    // Each step moves Count forward by Step; a record can only hold so many
    // unfinished runs of one value in a row.
    constexpr int kMaxMoves = 10000;
    for (int moves = 0;; ++moves) {
        const Result<std::optional<int>> line = record_->findUnfinishedRolling(image_.chipName, settings.count);
        if (!line) return std::unexpected(line.error());
        if (!*line) return {};
        if (moves == kMaxMoves) {
            return failWith({ErrorCode::InvalidInput, "Count in " + companion_.string() + " stays on values of runs "
                                                          "that never finished"},
                            kRollingCode);
        }
        const Result<config::RollingCode::Advanced> advanced =
            rollingLock_ ? config::RollingCode::AdvanceRollingCodeLocked(companion_, row_)
                         : config::RollingCode::AdvanceRollingCode(companion_, row_);
        if (!advanced) return failWith(advanced.error(), kRollingCode);
        messages_.note(std::string(kRollingCode) + ": value " + settings.count + " was being programmed when a run "
                       "stopped without a result (" + record_->path().string() + ", line " + std::to_string(**line) +
                       "); it may be in a device, so Count moves on to " + advanced->newCount);
        if (!config::RollingCode::CheckRollingCodeSettings(companion_, image_, messages_, title, &settings)) {
            return failWith({ErrorCode::BadFormat, "Count in " + companion_.string() + " moved on to " +
                                                       advanced->newCount + ", which no longer fits the range"},
                            kRollingCode);
        }
    }
}

Status UpdateSession::writeRecord(const std::string& result, std::uint16_t checksum) {
    if (!record_) return {};
    config::ProductionRecord::Entry entry;
    entry.time = std::time(nullptr);
    entry.device = outcome_.device ? outcome_.device->path : std::string();
    entry.vid = outcome_.device ? outcome_.device->vid : 0;
    entry.pid = outcome_.device ? outcome_.device->pid : 0;
    entry.chip = outcome_.chipName;
    entry.checksum = checksum;
    entry.rolling = outcome_.rollingValue;
    entry.result = result;
    if (recordPort_ && outcome_.device) entry.port = outcome_.device->port;
    return record_->append(entry);
}

UpdateOutcome UpdateSession::finish() {
    if (outcome_.stopped || !engine_ || collected_) return outcome_;
    collected_ = true;
    const int result = worker_.wait();
    outcome_.ran = true;
    outcome_.succeeded = result == 1;
    outcome_.interrupted = !outcome_.succeeded && engine_->interrupted;
    outcome_.passwordRefused = !outcome_.succeeded && engine_->password_refused;
    outcome_.runMicros = engine_->last_run_micros;
    if (outcome_.succeeded) {
        // The parameter block the device's version chose; a frame is one report.
        const ISP_ChipInfo& ran = engine_->chips().row(job_.chip_row);
        outcome_.programmedBytes = static_cast<std::int64_t>(ran.param->frame_count) * ran.report_length;
    }
    // After a success the rolling value moves on first, then the result line
    // is written, before the result is shown. The "started" line already
    // says which value may be in a device: a crash before the advance leaves
    // it without a result, and the next run moves past that value; a crash
    // after the advance leaves Count past it anyway.
    if (!outcome_.succeeded) {
        outcome_.record = writeRecord(outcome_.interrupted ? "interrupted" : "fail", runChecksum_);
        outcome_.transferFailure = watch_->lastFailure();
    } else if (rollingCode_ && !rollingReserved_) {
        const Result<config::RollingCode::Advanced> advanced =
            rollingLock_ ? config::RollingCode::AdvanceRollingCodeLocked(companion_, row_)
                         : config::RollingCode::AdvanceRollingCode(companion_, row_);
        rollingLock_.reset();
        if (!advanced) {
            outcome_.advance = fail(ErrorCode::Io, "the device was programmed with rolling value " +
                                                       outcome_.rollingValue + ", but Count in " + companion_.string() +
                                                       " could not be advanced (" + advanced.error().message +
                                                       "): the next device would get the same value");
        }
    }
    if (outcome_.succeeded) outcome_.record = writeRecord("success", runChecksum_);
    rollingLock_.reset();
    watch_.reset();
    return outcome_;
}

UpdateOutcome runUpdate(const UpdateRequest& request, FirmwareImage& image, MessageSink& messages,
                        EngineListener& listener, const OpenDevices& openDevices) {
    std::unique_ptr<EmbeddedProduct> product;
    if (request.firmwareFile.empty()) {
        Result<std::unique_ptr<EmbeddedProduct>> opened = EmbeddedProduct::openSelf(image, messages);
        if (!opened) {
            UpdateOutcome outcome;
            outcome.stopped = StepError{Step::Product, opened.error()};
            return outcome;
        }
        product = std::move(*opened);
    }
    UpdateSession session(image, messages, listener, product.get());
    session.start(request, openDevices);
    return session.finish();
}

}  // namespace isp::session
