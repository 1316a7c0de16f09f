// Shows a run as it goes: each stage (erase, program, verify) and its
// progress with the bytes sent and the time since the run began, on stdout
// (a bar on a terminal, plain lines otherwise, nothing when quiet; stage and
// progress events with --json); the engine's log lines on stderr when
// verbose (and as log events with --json); its failure texts on stderr
// always. Called on the worker thread, one call at a time.
//
// The engine tells when the erase and the programming begin; verifying
// begins when it logs that the programming is done.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "core/engine/EngineListener.h"

namespace isp {
class Clock;
}

namespace isp::cli {

class ProgressPrinter final : public EngineListener {
public:
    ProgressPrinter(bool quiet, bool verbose, Clock& clock);

    void notify(const EngineNotification& n) override;
    void reportText(std::string_view text) override;

    // The data bytes the programming stage sends (for "N/M bytes"); 0: unknown.
    void setProgramBytes(std::int64_t bytes);

    // Ends the bar line before the caller prints something of its own.
    void finish();

private:
    enum class Phase { None, Erase, Program, Verify };
    void beginPhase(Phase phase);
    void endBar();
    void showProgress(int value);
    double elapsedSeconds() const;

    std::mutex mutex_;
    bool quiet_, verbose_, terminal_;
    Clock& clock_;
    std::int64_t startMicros_ = -1;
    std::int64_t programBytes_ = 0;
    bool barShown_ = false;
    Phase phase_ = Phase::None;
    int lastShown_ = -1;
};

// The words of an engine phase (1 erase, 2 program, 3 verify), `otherPhase` for any other.
const char* stageText(int phase, const char* otherPhase);
// The key of an engine phase in --json events: "erase", "program", "verify", else "run".
const char* stageKey(int phase);

}  // namespace isp::cli
