/*
 * Puts itself in front of the transport's current observer, records each outcome and passes it on.
 * Watches on one transport must end in reverse order of creation, because each destructor restores
 * the observer it found.
 */
#include "core/link/TransferWatch.h"

namespace isp {

TransferWatch::TransferWatch(HidTransport& transport) : transport_(transport), previous_(transport.observer()) {
    transport_.set_observer(this);
}

TransferWatch::~TransferWatch() { transport_.set_observer(previous_); }

void TransferWatch::transferred(bool isWrite, const Status& outcome) {
    {
        std::lock_guard lock(mutex_);
        if (outcome) {
            failure_.reset();
        } else {
            failure_ = outcome.error();
        }
    }
    // Called after the lock is released, so the earlier observer may call lastFailure.
    if (previous_) previous_->transferred(isWrite, outcome);
}

std::optional<Error> TransferWatch::lastFailure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

}  // namespace isp
