// Archives made by three different writers, so the reader is tested against
// what other tools write: minizip (our ZipWriter), Python's zipfile and
// Info-ZIP zip.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/files/ZipWriter.h"
#include "tests/support/TempDir.h"

namespace isp::config::testing {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;  // name, content

enum class ZipTool { Minizip, Python, InfoZip };

inline const char* toolName(ZipTool tool) {
    switch (tool) {
        case ZipTool::Minizip:
            return "minizip";
        case ZipTool::Python:
            return "python-zipfile";
        case ZipTool::InfoZip:
            return "info-zip";
    }
    return "?";
}

inline bool toolAvailable(ZipTool tool) {
    switch (tool) {
        case ZipTool::Minizip:
            return true;
        case ZipTool::Python:
            return std::system("python3 -c 'import zipfile' >/dev/null 2>&1") == 0;
        case ZipTool::InfoZip:
            return std::system("zip -v >/dev/null 2>&1") == 0;
    }
    return false;
}

// A fixed local time for entries: 2021-06-15 10:20:30.
inline std::time_t entryTime() {
    std::tm tm{};
    tm.tm_year = 121;
    tm.tm_mon = 5;
    tm.tm_mday = 15;
    tm.tm_hour = 10;
    tm.tm_min = 20;
    tm.tm_sec = 30;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

inline std::string hexOf(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline bool makeWithMinizip(const std::filesystem::path& archive, const ZipEntries& entries,
                            ZipWriter::Method method = ZipWriter::Method::Deflated) {
    ZipWriter zip(archive);
    for (const auto& [name, content] : entries) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(content.data());
        if (!zip.add(name, {p, content.size()}, entryTime(), method)) return false;
    }
    return static_cast<bool>(zip.close());
}

// The bytes of a minizip archive of `entries`, made in `archive` (replaced).
inline std::vector<std::uint8_t> zipBytesWithMinizip(const std::filesystem::path& archive, const ZipEntries& entries) {
    std::filesystem::remove(archive);
    EXPECT_TRUE(makeWithMinizip(archive, entries));
    std::ifstream in(archive, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names are written exactly as given ("\" stays a backslash, "../x" stays).
inline bool makeWithPython(const std::filesystem::path& archive, const ZipEntries& entries) {
    std::string cmd =
        "python3 -c 'import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], \"w\") as z:\n"
        "    for pair in sys.argv[2:]:\n"
        "        n, d = pair.split(\"=\")\n"
        "        i = zipfile.ZipInfo(bytes.fromhex(n).decode(\"utf-8\"), date_time=(2021, 6, 15, 10, 20, 30))\n"
        "        i.compress_type = zipfile.ZIP_DEFLATED\n"
        "        z.writestr(i, bytes.fromhex(d))\n' '" +
        archive.string() + "'";
    for (const auto& [name, content] : entries) cmd += " " + hexOf(name) + "=" + hexOf(content);
    return std::system(cmd.c_str()) == 0;
}

// Info-ZIP stores real files: the entries are written below a scratch folder
// and zipped from there (so names are plain relative paths with "/").
inline bool makeWithInfoZip(const std::filesystem::path& archive, const ZipEntries& entries) {
    TempDir scratch;
    std::string names;
    for (const auto& [name, content] : entries) {
        writeFile(scratch / name, content);
        std::filesystem::last_write_time(
            scratch / name, std::filesystem::file_time_type::clock::now());  // any time; zip stores it
        names += " '" + name + "'";
    }
    const std::string cmd =
        "cd '" + scratch.path().string() + "' && zip -q -X -D '" + std::filesystem::absolute(archive).string() + "'" + names;
    return std::system(cmd.c_str()) == 0;
}

inline bool makeZip(ZipTool tool, const std::filesystem::path& archive, const ZipEntries& entries) {
    switch (tool) {
        case ZipTool::Minizip:
            return makeWithMinizip(archive, entries);
        case ZipTool::Python:
            return makeWithPython(archive, entries);
        case ZipTool::InfoZip:
            return makeWithInfoZip(archive, entries);
    }
    return false;
}

}  // namespace isp::config::testing
