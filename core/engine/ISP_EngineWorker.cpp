#include "core/engine/ISP_EngineWorker.h"

#include "core/engine/ISP_Engine.h"

namespace isp {

ISP_EngineWorker::~ISP_EngineWorker() { wait(); }

bool ISP_EngineWorker::start(ISP_Engine& engine, const ISP_Job& job, std::function<void()> onThreadStart) {
    if (running_.load()) return false;
    if (thread_.joinable()) thread_.join();
    job_ = job;
    result_.store(0);
    running_.store(true);
    try {
        thread_ = std::thread([this, &engine, onThreadStart = std::move(onThreadStart)] {
            // A hook that fails (raising the priority, say) must not cost
            // the run, nor its done notification.
            try {
                if (onThreadStart) onThreadStart();
            } catch (...) {
            }
            result_.store(engine.run(job_));
            running_.store(false);
        });
    } catch (...) {
        running_.store(false);  // no thread: the next start may try again
        throw;
    }
    return true;
}

int ISP_EngineWorker::wait() {
    if (thread_.joinable()) thread_.join();
    return result_.load();
}

}  // namespace isp
