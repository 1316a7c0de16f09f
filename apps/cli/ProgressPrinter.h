// Shows a run as it goes: stage and progress on stdout (a bar on a
// terminal, plain lines otherwise, nothing when quiet), the engine's log
// lines on stderr when verbose, its failure texts on stderr always. Called
// on the worker thread, one call at a time.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "core/engine/EngineListener.h"

namespace isp::cli {

class ProgressPrinter final : public EngineListener {
public:
    ProgressPrinter(bool quiet, bool verbose);

    void notify(const EngineNotification& n) override;
    void reportText(std::string_view text) override;

    // Ends the bar line before the caller prints something of its own.
    void finish();

private:
    void endBar();
    void showProgress(int value);

    std::mutex mutex_;
    bool quiet_, verbose_, terminal_;
    bool barShown_ = false;
    std::string stage_;
    int lastTenth_ = -1;
};

}  // namespace isp::cli
