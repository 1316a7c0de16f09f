// Why the transport's last transfer failed, as an Error: the code from the
// kind of failure, the message "<kind>: <detail>" ("permission denied:
// permission denied opening /dev/hidraw3 ...").
#pragma once

#include <optional>

#include "core/base/Result.h"

namespace isp {
class HidTransport;
}

namespace isp::session {

// Io with "transfer failed" when the transport has nothing to say.
Error lastTransferError(const HidTransport& transport);
// Nothing when the last transfer succeeded.
std::optional<Error> lastTransferFailure(const HidTransport& transport);

}  // namespace isp::session
