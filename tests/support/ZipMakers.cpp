/*
 * Builds zip archives from one kind of list, name and content pairs, in three ways: in this
 * process through ZipWriter, by a Python script, or by the zip program. makeZip picks the way from
 * a ZipTool value. The two outside programs run through succeeds, which turns their exit code into
 * a bool. Entries from the first two ways carry one fixed time, those from zip the time of the
 * run.
 */
#include "tests/support/ZipMakers.h"

#include <iostream>
#include <stdexcept>

#include "core/base/HexDigits.h"
#include "tests/support/RunProgram.h"

namespace isp::test {

namespace fs = std::filesystem;

namespace {

// Two digits a byte, so "a=" becomes "613D". Reading as unsigned char keeps bytes from 0x80 up
// from shifting as negative numbers.
std::string hexOf(const std::string& s) {
    std::string out;
    for (const unsigned char c : s) {
        out += hex::upperDigit(c >> 4);
        out += hex::upperDigit(c);
    }
    return out;
}

// Runs a maker; what it says on failure goes to the test's stderr.
bool succeeds(const fs::path& program, const std::vector<std::string>& args, const RunOptions& options = {}) {
    const ProgramRun run = RunProgram(program, args, options);
    // Death by a signal gives exit code -1, so it fails here too; a program that cannot be started
    // throws from RunProgram instead.
    if (run.exitCode != 0) std::cerr << program.string() << " failed:\n" << run.out << run.err;
    return run.exitCode == 0;
}

}  // namespace

const char* toolName(ZipTool tool) {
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

bool toolAvailable(ZipTool tool) {
    switch (tool) {
        case ZipTool::Minizip:
        case ZipTool::Python:
            return true;
        case ZipTool::InfoZip:
            return findOnPath("zip").has_value();
    }
    return false;
}

std::time_t entryTime() {
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from 0, so 121 and 5 mean June 2021. The Python script
    // spells out the same time and must change with it.
    tm.tm_year = 121;
    tm.tm_mon = 5;
    tm.tm_mday = 15;
    tm.tm_hour = 10;
    tm.tm_min = 20;
    tm.tm_sec = 30;
    // -1 lets mktime work out whether summer time applies in the local zone.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

bool makeWithMinizip(const fs::path& archive, const ZipEntries& entries, config::ZipWriter::Method method) {
    config::ZipWriter zip(archive);
    for (const auto& [name, content] : entries) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(content.data());
        if (!zip.add(name, {p, content.size()}, entryTime(), method)) return false;
    }
    // Closing can fail after every add succeeded, so its result decides.
    return static_cast<bool>(zip.close());
}

Bytes zipBytesWithMinizip(const fs::path& archive, const ZipEntries& entries) {
    fs::remove(archive);
    if (!makeWithMinizip(archive, entries)) throw std::runtime_error("minizip could not write " + archive.string());
    return readFile(archive);
}

bool makeWithPython(const fs::path& archive, const ZipEntries& entries) {
    return makeWithPython(archive, entries, PythonZipShape{});
}

// Python puts "-c" in sys.argv[0], so the archive is at 1, the streamed flag at 2, the comment at
// 3 behind an "x" the script cuts off, and the entries from 4 on.
bool makeWithPython(const fs::path& archive, const ZipEntries& entries, const PythonZipShape& shape) {
    std::vector<std::string> args = {"-c",
                                     "import sys, zipfile\n"
                                     "class Pipe:\n"  // no tell or seek: zipfile writes data descriptors
                                     "    def __init__(self, f): self.f = f\n"
                                     "    def write(self, b): return self.f.write(b)\n"
                                     "    def flush(self): self.f.flush()\n"
                                     "with open(sys.argv[1], \"wb\") as f:\n"
                                     "    out = Pipe(f) if sys.argv[2] == \"1\" else f\n"
                                     "    with zipfile.ZipFile(out, \"w\") as z:\n"
                                     "        z.comment = bytes.fromhex(sys.argv[3][1:])\n"
                                     "        for pair in sys.argv[4:]:\n"
                                     "            n, d = pair.split(\"=\")\n"
                                     "            i = zipfile.ZipInfo(bytes.fromhex(n).decode(\"utf-8\"), "
                                     "date_time=(2021, 6, 15, 10, 20, 30))\n"
                                     "            i.compress_type = zipfile.ZIP_DEFLATED\n"
                                     "            z.writestr(i, bytes.fromhex(d))\n",
                                     archive.string(), shape.streamed ? "1" : "0", "x" + hexOf(shape.comment)};
    // Hex holds no "=", so the split gives exactly two parts: name "a" with content "hi" travels
    // as "61=6869". The system's limit on argument length bounds the contents.
    for (const auto& [name, content] : entries) args.push_back(hexOf(name) + "=" + hexOf(content));
    return succeeds(ISPTOOL_PYTHON, args);
}

bool makeWithInfoZip(const fs::path& archive, const ZipEntries& entries) {
    TempDir scratch;
    // zip runs inside scratch, so a relative archive path would land there and vanish with the
    // folder.
    std::vector<std::string> args = {"-q", "-X", "-D", fs::absolute(archive).string()};
    for (const auto& [name, content] : entries) {
        writeFile(scratch / name, content);
        fs::last_write_time(scratch / name, fs::file_time_type::clock::now());  // any time; zip stores it
        args.push_back(name);
    }
    RunOptions inScratch;
    inScratch.workingDirectory = scratch.path();
    return succeeds("zip", args, inScratch);
}

bool makeZip(ZipTool tool, const fs::path& archive, const ZipEntries& entries) {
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

}  // namespace isp::test
