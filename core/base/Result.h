// The one error model of the core: an operation that can fail returns
// Result<T> (std::expected<T, Error>); an operation with no value returns
// Status. An Error carries a code, which a program maps to an exit code or a
// box in one place, and a message that each layer prefixes with what it was
// doing as the error passes up:
//
//     if (!loaded) return std::unexpected(loaded.error().context("companion file " + path));
//
// gives "companion file a.INI: Count is not hexadecimal". Nothing here
// prints; nothing is kept in a "last error" slot.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace isp {

enum class ErrorCode {
    InvalidInput,      // a value given by a user, a caller or a settings file that cannot be used
    NotFound,          // a file, folder or device node that is not there
    PermissionDenied,  // a file or node that exists but may not be opened
    Io,                // a read, write or transfer that failed part-way
    BadFormat,         // content its reader refuses (a HEX checksum, a ZT8 header, a damaged container)
    NoDevice,          // no matching device is attached
    DeviceRefused,     // the device answered and said no, or the run failed on it
    Interrupted,       // stopped on request
    Ambiguous,         // several devices match and none was named
};

struct Error {
    ErrorCode code = ErrorCode::InvalidInput;
    std::string message;

    // Prefixes the message with what the caller was doing: "what: message".
    Error& context(std::string_view what) & {
        message = std::string(what) + ": " + message;
        return *this;
    }
    Error&& context(std::string_view what) && { return std::move(context(what)); }
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(ErrorCode code, std::string message) {
    return std::unexpected(Error{code, std::move(message)});
}

// Passes an error up with context: `return failWith(r.error(), "reading x");`
inline std::unexpected<Error> failWith(Error error, std::string_view what) {
    return std::unexpected(std::move(error).context(what));
}

}  // namespace isp
