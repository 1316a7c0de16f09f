/*
 * Builds the zero-filled get-version request and decodes the revision from its answer; neither
 * function touches a device, so the caller does both transfers and the wait between them.
 */
#include "core/protocol/UserMode.h"

#include <algorithm>

#include "core/protocol/Protocol.h"

namespace isp::protocol {

std::array<std::uint8_t, kUserRequestBytes> userGetVersionRequest() {
    std::array<std::uint8_t, kUserRequestBytes> request{};
    std::copy(kUserModeSignature.begin(), kUserModeSignature.end(), request.begin());
    request[kUserModeSignature.size()] = kUserGetVersion;
    return request;
}

std::uint16_t userRevisionOf(std::span<const std::uint8_t, kUserVersionReplyBytes> reply) { return le16(reply.data()); }

}  // namespace isp::protocol
