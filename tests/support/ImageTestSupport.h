// Small helpers for the image tests: a temporary folder, whole-file read and
// write, running an external tool, and writing HEX records by hand.
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace isp::test {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the system's temporary folder, removed with its content.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "isptool-image-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable string, and path_ can
        // be set only afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        // The error_code overload reports a failure without throwing, since an exception leaving a
        // destructor would end the test program.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would delete the folder while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Follows the path rules of the standard library: an absolute name replaces the folder instead
    // of being joined to it.
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Creates the file or replaces its content; the parent folder must already exist, otherwise this
// throws.
inline void writeFile(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    // The view carries an explicit length, so zero bytes in the data are written like the others.
    writeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

inline Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    // istreambuf_iterator takes raw characters without skipping whitespace; an empty file gives an
    // empty vector.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string readText(const std::filesystem::path& path) {
    const Bytes bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Deterministic pseudo-random bytes (xorshift), so failures reproduce.
inline Bytes patternBytes(std::size_t n, std::uint32_t seed = 0x12345678) {
    Bytes out(n);
    // Zero would stay zero through each shift and xor, so it is replaced by 1.
    std::uint32_t x = seed ? seed : 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return out;
}

// An exitCode of -1 means that the shell could not be run or did not exit normally.
struct CommandResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs `command` through the shell, capturing stdout and stderr in `dir`.
inline CommandResult runCommand(const std::string& command, const TempDir& dir) {
    // The names are fixed, so a second run in the same folder overwrites the first one's captures;
    // the result holds copies of the text.
    const auto outPath = dir / "cmd.stdout";
    const auto errPath = dir / "cmd.stderr";
    // The redirections bind to the last simple command: for "a; b" only the output of b is
    // captured unless the caller adds parentheses. The quotes keep a folder name with spaces in
    // one piece.
    const std::string full = command + " >'" + outPath.string() + "' 2>'" + errPath.string() + "'";
    const int status = std::system(full.c_str());
    CommandResult result;
    // A command the shell cannot find still counts as a normal exit, with code 127 and the shell's
    // message in err.
    result.exitCode = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    result.out = readText(outPath);
    result.err = readText(errPath);
    return result;
}

inline bool toolAvailable(const std::string& tool) {
    // Asks the shell to look the name up without running the tool.
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// One Intel HEX record line ":LLAAAATT<data>CC\n" with a correct checksum.
inline std::string hexRecord(std::uint8_t type, std::uint16_t address, const Bytes& data = {}) {
    static const char* digits = "0123456789ABCDEF";
    Bytes bytes{static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(address >> 8),
                static_cast<std::uint8_t>(address), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (auto b : bytes) sum += b;
    // For the bytes 01 02 at address 0x0010 the sum is 02 + 10 + 01 + 02 = 0x15, so the checksum
    // is EB and the line reads ":020010000102EB".
    bytes.push_back(static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
    std::string line = ":";
    for (auto b : bytes) {
        line += digits[b >> 4];
        line += digits[b & 0xF];
    }
    return line + "\n";
}

inline std::string hexData(std::uint16_t address, const Bytes& data) { return hexRecord(0x00, address, data); }
// A constant will do, as the record has no data: its only nonzero byte is the type 01, whose
// checksum is FF.
inline std::string hexEnd() { return ":00000001FF\n"; }
// Takes the upper half of the address, not the address itself: data at 0x08000000 needs
// hexLinear(0x0800), which gives ":020000040800F2".
inline std::string hexLinear(std::uint16_t upper) {
    return hexRecord(0x04, 0, {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)});
}
// Readers of the format multiply the segment by 16, so 0x1000 sets a base of 0x10000.
inline std::string hexSegment(std::uint16_t segment) {
    return hexRecord(0x02, 0, {static_cast<std::uint8_t>(segment >> 8), static_cast<std::uint8_t>(segment)});
}

}  // namespace isp::test
