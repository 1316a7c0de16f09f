/*
 * Appends one tab-separated line per run to a text file and searches those lines for a rolling
 * value. append builds the text with format and hands it over in a single write; the two find
 * methods share forEachRun, which loads the whole file and passes matching lines to a callback.
 * format and forEachRun rely on the same field order: chip at index 3, rolling value at 5, result
 * at 6. No descriptor is kept open between calls.
 */
#include "core/production/ProductionRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <sstream>
#include <vector>

#include "core/production/RollingCode.h"
#include "core/files/TextEncoding.h"

namespace isp::config {

namespace {

// A tab inside a value would shift the fields after it, and a line end would split the row. Empty
// text becomes "-", which forEachRun takes in the rolling field as no value stamped.
std::string clean(std::string s) {
    for (char& c : s) {
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    return s.empty() ? "-" : s;
}

// Empty fields are kept so that indexes stay tied to positions: "a", tab, tab, "b" gives three
// fields.
std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

}  // namespace

std::string ProductionRecord::format(const Entry& e) {
    char when[32];
    std::tm tm{};
    gmtime_r(&e.time, &tm);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
    char ids[16], sum[8];
    std::snprintf(ids, sizeof ids, "%04X:%04X", e.vid, e.pid);
    std::snprintf(sum, sizeof sum, "0x%04X", e.checksum);
    return std::string(when) + '\t' + clean(e.device) + '\t' + ids + '\t' + clean(e.chip) + '\t' + sum + '\t' +
           clean(e.rolling) + '\t' + clean(e.result) + (e.port.empty() ? std::string() : '\t' + clean(e.port)) +
           '\n';
}

Status ProductionRecord::append(const Entry& entry) const {
    // O_APPEND places each write at the current end of the file, so lines added by another process
    // since the open are not overwritten.
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(errnoError("Cannot open the production record", file_, errno));
    struct stat st {};
    std::string text;
    // The header shares the buffer with the first line, so both go out in the same write. When
    // fstat fails, the header is left out and the line is still written.
    if (::fstat(fd, &st) == 0 && st.st_size == 0) text = std::string(kHeader) + "\n";
    text += format(entry);
    // One write: appended lines of several processes never interleave.
    const ssize_t n = ::write(fd, text.data(), text.size());
    // errno is saved after each step because the next call may change it. A short or failed write
    // skips fsync and leaves `synced` false.
    const int writeErr = errno;
    const bool synced = n == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    const int syncErr = errno;
    // A close error is reported only when write and fsync succeeded; otherwise the earlier error
    // is the one returned below.
    if (::close(fd) != 0 && synced) return std::unexpected(errnoError("Cannot write the production record", file_, errno));
    // A short write sets no errno, so it is reported as EIO.
    if (n != static_cast<ssize_t>(text.size())) {
        return std::unexpected(errnoError("Cannot write the production record", file_, n < 0 ? writeErr : EIO));
    }
    if (!synced) return std::unexpected(errnoError("Cannot flush the production record", file_, syncErr));
    return {};
}

Status ProductionRecord::checkWritable() const {
    // A file created here has size 0, so the first append still adds the header.
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(errnoError("Cannot open the production record", file_, errno));
    ::close(fd);
    return {};
}

namespace {

// The same number however it was written ("00ff" and "FF").
bool sameRolling(const std::string& a, const std::string& b) {
    const auto x = RollingCode::parseHex(a), y = RollingCode::parseHex(b);
    return x && y ? *x == *y : equalsNoCase(a, b);
}

// Calls `line`(number, fields) for every run line of `file` that names
// `rolling` on `chip`, in order; nothing for a missing file.
template <typename Fn>
Status forEachRun(const std::filesystem::path& file, const std::string& chip, const std::string& rolling, Fn&& line) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return {};
    std::string text;
    // Files are read up to a limit of 1 GiB, and a read failure becomes Io whatever its own code
    // was.
    if (Status read = readWholeFile(file, text, 1024ull * 1024 * 1024); !read) {
        return fail(ErrorCode::Io, read.error().message);
    }
    std::istringstream lines(text);
    std::string row;
    int number = 0;
    while (std::getline(lines, row)) {
        // Counted before any row is skipped, so the header and blank rows count and numbering
        // starts at 1.
        ++number;
        if (row.empty() || row[0] == '#') continue;
        const auto f = splitTabs(row);
        // The chip name must match exactly, letter case included, while the rolling value is
        // compared as a number where possible.
        if (f.size() < 7 || f[3] != chip || f[5] == "-" || !sameRolling(f[5], rolling)) continue;
        line(number, f[6]);
    }
    return {};
}

}  // namespace

Result<std::optional<int>> ProductionRecord::findSuccessfulRolling(const std::string& chip,
                                                                   const std::string& rolling) const {
    std::optional<int> found;
    const Status read = forEachRun(file_, chip, rolling, [&](int number, const std::string& result) {
        // The first success is kept, although the scan runs on to the end.
        if (!found && result == "success") found = number;
    });
    if (!read) return std::unexpected(read.error());
    return found;
}

Result<std::optional<int>> ProductionRecord::findUnfinishedRolling(const std::string& chip,
                                                                   const std::string& rolling) const {
    std::optional<int> started;
    const Status read = forEachRun(file_, chip, rolling, [&](int number, const std::string& result) {
        if (result == kStarted) {
            started = number;
        } else {
            started.reset();  // that run ended
        }
    });
    if (!read) return std::unexpected(read.error());
    return started;
}

}  // namespace isp::config
