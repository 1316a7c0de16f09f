// How the last transfer through a transport ended, for tests that drive the
// command layer, which only tells that a transfer failed.
#pragma once

#include <optional>
#include <string>

#include "core/base/Result.h"
#include "core/link/HidTransport.h"

namespace isp::sim::test {

class LastTransfer final : public TransferObserver {
public:
    explicit LastTransfer(HidTransport& transport) : transport_(transport) { transport_.set_observer(this); }
    ~LastTransfer() override { transport_.set_observer(nullptr); }

    void transferred(bool, const Status& outcome) override {
        failure_ = outcome ? std::nullopt : std::optional<Error>(outcome.error());
    }

    bool failed() const { return failure_.has_value(); }
    // The failure's code; InvalidInput when the last transfer did not fail.
    ErrorCode code() const { return failure_ ? failure_->code : ErrorCode::InvalidInput; }
    std::string message() const { return failure_ ? failure_->message : std::string(); }

private:
    HidTransport& transport_;
    std::optional<Error> failure_;
};

}  // namespace isp::sim::test
