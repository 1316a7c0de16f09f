#include "core/session/DeviceInfo.h"

#include <array>

#include "core/base/Clock.h"
#include "core/link/HidTransport.h"
#include "core/protocol/UserMode.h"
#include "core/session/DeviceTexts.h"

namespace isp::session {

namespace {
// The firmware needs this long to prepare its answer.
constexpr int kReplyWaitMs = 10;
}  // namespace

Result<std::uint16_t> readUserRevision(HidTransport& transport) {
    const auto request = protocol::userGetVersionRequest();
    // The transport sends to the device it has selected; the identity only names it.
    if (TransferStatus sent = transport.write(0, 0, request.data(), request.size()); !sent) {
        return std::unexpected(sent.error());
    }
    transport.clock().spin(kReplyWaitMs);
    std::array<std::uint8_t, protocol::kUserVersionReplyBytes> reply{};
    if (TransferStatus received = transport.read(0, 0, reply.data(), reply.size()); !received) {
        return std::unexpected(received.error());
    }
    return protocol::userRevisionOf(reply);
}

Result<DeviceInfo> ReadDeviceInfo(HidTransport& transport, std::string_view vidInput, std::string_view pidInput) {
    DeviceInfo info;
    info.vid = "0x" + std::string(vidInput);
    info.pid = "0x" + std::string(pidInput);
    const Result<std::uint16_t> revision = readUserRevision(transport);
    if (!revision) return failWith(revision.error(), "get-version request");
    info.rev = revisionText(*revision);
    return info;
}

}  // namespace isp::session
