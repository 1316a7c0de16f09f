// Watches the transfers made through a transport while it lives, for a
// caller that hands the transport to a layer that keeps only bools (the
// command layer, the engine) and must still say why a run failed: the
// failure of the last transfer, when the last transfer failed.
#pragma once

#include <mutex>
#include <optional>

#include "core/base/Result.h"
#include "core/link/HidTransport.h"

namespace isp {

class TransferWatch final : public TransferObserver {
public:
    // Takes the transport's observer place and gives it back when it ends.
    explicit TransferWatch(HidTransport& transport);
    ~TransferWatch() override;
    TransferWatch(const TransferWatch&) = delete;
    TransferWatch& operator=(const TransferWatch&) = delete;

    void transferred(bool isWrite, const Status& outcome) override;

    // Why the last transfer failed; nothing when it succeeded or none was made.
    std::optional<Error> lastFailure() const;

private:
    HidTransport& transport_;
    TransferObserver* previous_;
    mutable std::mutex mutex_;  // the transfers are made on the worker thread
    std::optional<Error> failure_;
};

}  // namespace isp
