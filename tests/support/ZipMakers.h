// Archives made by three different writers, so the reader is tested against
// what other tools write: minizip (our ZipWriter), Python's zipfile and
// Info-ZIP zip.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/files/ZipWriter.h"
#include "tests/support/TempDir.h"

namespace isp::test {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;  // name, content

enum class ZipTool { Minizip, Python, InfoZip };

const char* toolName(ZipTool tool);

// Minizip is linked in and Python is the one the test suite needs anyway;
// only Info-ZIP is an optional tool that may be missing.
bool toolAvailable(ZipTool tool);

// The fixed local time the entries carry: 2021-06-15 10:20:30.
std::time_t entryTime();

bool makeWithMinizip(const std::filesystem::path& archive, const ZipEntries& entries,
                     config::ZipWriter::Method method = config::ZipWriter::Method::Deflated);

// The bytes of a minizip archive of `entries`, made in `archive` (replaced).
// Throws when the archive cannot be made.
Bytes zipBytesWithMinizip(const std::filesystem::path& archive, const ZipEntries& entries);

// Names are written exactly as given ("\" stays a backslash, "../x" stays).
bool makeWithPython(const std::filesystem::path& archive, const ZipEntries& entries);

// Shapes of sound archives that other writers make.
struct PythonZipShape {
    // Written as to a pipe: every entry's sizes and CRC follow its data in a
    // data descriptor, and its local header holds zeros.
    bool streamed = false;
    std::string comment;  // the archive's comment, after the end record
};
// As makeWithPython; a name ending in "/" becomes a folder entry.
bool makeWithPython(const std::filesystem::path& archive, const ZipEntries& entries, const PythonZipShape& shape);

// Info-ZIP stores real files: the entries are written below a scratch folder
// and zipped from there (so names are plain relative paths with "/").
bool makeWithInfoZip(const std::filesystem::path& archive, const ZipEntries& entries);

bool makeZip(ZipTool tool, const std::filesystem::path& archive, const ZipEntries& entries);

}  // namespace isp::test
