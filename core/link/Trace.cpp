/*
 * Writes one text line per transfer to a file that has to be opened first. The methods that open,
 * write or close the file hold one mutex, so lines from different threads cannot mix. While no
 * file is open, transfers and comments are dropped without an error.
 */
#include "core/link/Trace.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/base/Clock.h"
#include "core/base/HexDigits.h"

namespace isp {

Trace::Trace(Clock& clock) : clock_(clock) {}

Trace::~Trace() { close(); }

// A trace that is already open is closed first. After a failure no file is open, so later
// transfers go unrecorded.
Status Trace::open(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (file_) std::fclose(file_);
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) {
        // Saved at once, because building the message below may change errno.
        const int err = errno;
        const ErrorCode code = err == ENOENT   ? ErrorCode::NotFound
                               : err == EACCES ? ErrorCode::PermissionDenied
                                               : ErrorCode::Io;
        return fail(code, "cannot create trace file " + path + ": " + std::strerror(err));
    }
    // -1 means no transfer yet; the next one sets time zero and is logged as 0.000.
    firstMicros_ = -1;
    std::fputs("# isptool trace 1\n", file_);
    std::fflush(file_);
    return {};
}

void Trace::close() {
    std::lock_guard lock(mutex_);
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void Trace::transfer(bool isWrite, bool ok, const std::uint8_t* data, std::size_t length) {
    std::lock_guard lock(mutex_);
    if (!file_) return;
    const std::int64_t now = clock_.nowMicros();
    if (firstMicros_ < 0) firstMicros_ = now;
    const std::int64_t us = now - firstMicros_;
    // 3 hex chars per byte plus the prefix; 65-byte frames fit easily.
    char line[64 + 3 * 4096];
    // 12345 microseconds print as 12.345; the remainder is padded to three digits.
    int pos = std::snprintf(line, 64, "%lld.%03lld %s%s", static_cast<long long>(us / 1000),
                            static_cast<long long>(us % 1000), isWrite ? "W" : "R", ok ? "" : "!");
    // A failed write still shows what was to be sent.
    if (ok || isWrite) {
        // The cap keeps the loop inside the line buffer.
        const std::size_t n = length > 4096 ? 4096 : length;
        for (std::size_t i = 0; i < n; ++i) {
            line[pos++] = ' ';
            line[pos++] = hex::upperDigit(data[i] >> 4);
            line[pos++] = hex::upperDigit(data[i]);
        }
    }
    line[pos++] = '\n';
    std::fwrite(line, 1, static_cast<std::size_t>(pos), file_);
    std::fflush(file_);  // a trace is read after crashes too
}

void Trace::comment(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (!file_) return;
    // The precision bounds the output, since a string_view need not end in a zero.
    std::fprintf(file_, "# %.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(file_);
}

std::string Trace::pathFromEnvironment() {
    const char* p = std::getenv("ISPTOOL_TRACE");
    return p ? std::string(p) : std::string();
}

}  // namespace isp
