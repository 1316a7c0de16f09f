// Starts a run on its own worker thread, the way every caller of the engine
// runs it: the window (whose UI thread must stay free to answer the
// synchronous notifications) and the command-line tool alike.
//
// The worker keeps a copy of the job (the image it points at must stay alive
// and unchanged until the run ends). One run at a time per worker; the
// destructor waits for a run that is still going.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "core/engine/ISP_Job.h"

namespace isp {

class ISP_Engine;

class ISP_EngineWorker {
public:
    ISP_EngineWorker() = default;
    ~ISP_EngineWorker();
    ISP_EngineWorker(const ISP_EngineWorker&) = delete;
    ISP_EngineWorker& operator=(const ISP_EngineWorker&) = delete;

    // Starts `engine.run(job)` on a new thread. False, starting nothing, while
    // the previous run of this worker has not ended. `onThreadStart`, when
    // given, runs first on the new thread: the place for a caller to raise the
    // thread's priority (the frame waits are busy-waits measured from each
    // frame, so every preemption lengthens the run), which the core leaves to
    // the platform side.
    bool start(ISP_Engine& engine, const ISP_Job& job, std::function<void()> onThreadStart = {});
    // True from start until the run has returned (its WM_ISP_DONE has been
    // delivered by then).
    bool running() const { return running_.load(); }
    // Waits for the thread to end; the run's result (0 when nothing ran).
    // Must not be called from the listener's notify (that is the worker).
    int wait();

private:
    std::thread thread_;
    ISP_Job job_;
    std::atomic<bool> running_{false};
    std::atomic<int> result_{0};
};

}  // namespace isp
