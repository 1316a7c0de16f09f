// The production record: one line per update run, appended to a text file,
// so that a production line can find out which serial (rolling value) went
// into which unit and check that no serial went out twice.
//
// Format: UTF-8 text, one run per line, fields separated by a tab:
//   time (UTC, ISO 8601)  device path  VID:PID  chip  firmware checksum
//   rolling value ("-" when none was stamped)  result
// e.g. "2024-05-01T09:12:44Z	/dev/hidraw3	5EA1:7040	ZT32A05	0x9518	00000010	success".
// A run of several units at once adds an eighth field, the unit's USB port
// path ("1-2.3"), so that lines of units whose node names were reused can
// be told apart; readers take the first seven fields and ignore any more.
// A new file starts with a "#" header line naming the fields. Tabs and line
// ends inside a field become spaces.
//
// A run that stamps a rolling value writes a line with the result "started"
// before the device is programmed, and its result line after the run; a
// "started" line with no later line for the same chip and value is a run
// that stopped part-way (a crash, a pulled cord): its value may be in a
// device.
//
// Each line is written with one write() on a file opened for appending and
// flushed to the disk (fsync) before append() returns, so a line that was
// reported is on the disk, and lines of processes sharing the file do not
// interleave.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "core/base/Result.h"
#include "core/files/AtomicFile.h"

namespace isp::config {

class ProductionRecord {
public:
    static constexpr const char* kHeader = "# time\tdevice\tvid:pid\tchip\tchecksum\trolling\tresult";
    static constexpr const char* kStarted = "started";

    struct Entry {
        std::time_t time = 0;
        std::string device;
        std::uint16_t vid = 0;
        std::uint16_t pid = 0;
        std::string chip;
        std::uint16_t checksum = 0;
        std::string rolling;  // empty: none stamped
        std::string result;   // "success", "fail", ...
        std::string port;     // USB port path; empty: the field is left out
    };

    explicit ProductionRecord(std::filesystem::path file) : file_(std::move(file)) {}
    const std::filesystem::path& path() const { return file_; }

    static std::string format(const Entry& entry);
    Status append(const Entry& entry) const;

    // Opens the file for appending, creating it (empty) when missing, and
    // closes it again: a run checks this before it touches a device, so a
    // record that cannot be written is an input fault, not a programmed
    // device without its line. Fails as append() would open the file.
    Status checkWritable() const;

    // The line number of a successful run that stamped `rolling` into a
    // device of `chip` (the same number, however it was written); nullopt when there
    // is none or the file does not exist. Io when the file exists but cannot
    // be read: then nobody can tell whether the value is already in a device.
    Result<std::optional<int>> findSuccessfulRolling(const std::string& chip, const std::string& rolling) const;
    // The line number of a "started" line for `rolling` on `chip` that no
    // later line of the same chip and value follows; nullopt when there is
    // none. Errors as findSuccessfulRolling.
    Result<std::optional<int>> findUnfinishedRolling(const std::string& chip, const std::string& rolling) const;

private:
    std::filesystem::path file_;
};

}  // namespace isp::config
