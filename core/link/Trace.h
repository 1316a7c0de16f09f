// Transfer trace: every feature-report transfer, one line each, in a text
// format other tools read:
//
//   # isptool trace 1
//   <ms since the first transfer, 3 decimals> <W|R|W!|R!> <data bytes in hex>
//
// W = set-feature, R = get-feature, a trailing ! marks a failed transfer.
// Data bytes are two upper-case hex digits each, separated by one space; the
// report ID byte is not included. A failed read lists no bytes. A line may
// also be a comment starting with "# " (the run time of an update, say).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "core/base/Result.h"

namespace isp {

class Clock;

class Trace {
public:
    explicit Trace(Clock& clock);
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    // Opens (truncates) `path` and writes the format line. Fails, saying
    // why, when the file cannot be created.
    Status open(const std::string& path);
    bool isOpen() const { return file_ != nullptr; }

    void transfer(bool isWrite, bool ok, const std::uint8_t* data, std::size_t length);
    void comment(std::string_view text);
    void close();

    // The path named by ISPTOOL_TRACE, or empty.
    static std::string pathFromEnvironment();

private:
    Clock& clock_;
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
    std::int64_t firstMicros_ = -1;
};

}  // namespace isp
