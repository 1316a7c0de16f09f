// The exit codes of every isptool program, and which kind of error gets
// which, so that a script sees the same code for the same fault whichever
// program or command it ran.
//
//   0  done
//   1  the device or the file said no: programming failed, a firmware file
//      refused for what it holds (a bad record, cut short, data past the
//      chip, an ELF or S-record file), a result that could not be written
//   2  usage or input error: options, names and numbers, a file that is
//      missing, unreadable or a folder, a type that does not fit, several
//      matching devices and none named (--path picks one)
//   3  no matching device found
// 129  stopped by SIGHUP (the terminal or the session went away), 130 stopped
//      by SIGINT (Ctrl-C), 143 stopped by SIGTERM: 128 + the signal, as a
//      shell reports a program the signal ended
#pragma once

#include "core/base/Result.h"

namespace isp::apps {

enum ExitCode : int {
    kExitOk = 0,
    kExitFailed = 1,
    kExitUsage = 2,
    kExitNoDevice = 3,
    kExitInterruptedByHup = 129,   // SIGHUP
    kExitInterruptedByInt = 130,   // SIGINT
    kExitInterruptedByTerm = 143,  // SIGTERM
};

// The code of a program that stopped cleanly on `signal`.
constexpr int exitCodeOfSignal(int signal) { return 128 + signal; }

// The code for a program that stops on an error of `code`.
constexpr ExitCode exitCodeFor(ErrorCode code) {
    switch (code) {
        case ErrorCode::InvalidInput:
        case ErrorCode::NotFound:
        case ErrorCode::PermissionDenied:
        case ErrorCode::Ambiguous: return kExitUsage;
        case ErrorCode::NoDevice: return kExitNoDevice;
        case ErrorCode::BadFormat:
        case ErrorCode::Io:
        case ErrorCode::DeviceRefused:
        // A stop the program asked for itself; one asked by a signal exits
        // with exitCodeOfSignal instead.
        case ErrorCode::Interrupted: return kExitFailed;
    }
    return kExitFailed;
}

}  // namespace isp::apps
