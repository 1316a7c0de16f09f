/*
 * Turns the transport's last status into an Error, or into nothing when that status is None;
 * lastTransferError fills that gap with a general Io error.
 */
#include "core/session/TransferError.h"

#include "core/link/HidTransport.h"

namespace isp::session {

namespace {
ErrorCode codeOf(HidError error) {
    switch (error) {
        case HidError::NotFound: return ErrorCode::NotFound;
        case HidError::AccessDenied: return ErrorCode::PermissionDenied;
        // None is listed only to complete the switch: lastTransferFailure returns before calling
        // codeOf with it.
        case HidError::None:
        case HidError::Io: break;
    }
    return ErrorCode::Io;
}
}  // namespace

std::optional<Error> lastTransferFailure(const HidTransport& transport) {
    const TransportStatus& status = transport.last_error();
    if (status.error == HidError::None) return std::nullopt;
    return Error{codeOf(status.error), std::string(hidErrorText(status.error)) + ": " + status.detail};
}

Error lastTransferError(const HidTransport& transport) {
    return lastTransferFailure(transport).value_or(Error{ErrorCode::Io, hidErrorText(HidError::Io)});
}

}  // namespace isp::session
