// What the fuzz targets share: a private scratch folder for the readers that
// take a path, and the way a broken property ends a run (an abort, which
// libFuzzer reports as a crash and keeps the input for).
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "tests/support/TempDir.h"

namespace isp::fuzz {

// One folder per process, removed when the process ends normally. On a
// machine with /dev/shm the files never touch a disk.
inline const std::filesystem::path& scratch() {
    static const struct Folder {
        static bool preferMemory() {
            std::error_code ec;
            if (!std::filesystem::is_directory("/dev/shm", ec) || ::access("/dev/shm", W_OK) != 0) return false;
            return ::setenv("TMPDIR", "/dev/shm", 1) == 0;
        }
        bool inMemory = preferMemory();  // before `dir`, which reads TMPDIR
        test::TempDir dir;
    } folder;
    return folder.dir.path();
}

// Writes `size` bytes to scratch()/name (created or truncated) and gives its path.
inline std::filesystem::path writeScratch(std::string_view name, const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = scratch() / name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || (size > 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
    return path;
}

[[noreturn]] inline void broken(std::string_view what) {
    std::fprintf(stderr, "property broken: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

inline void check(bool holds, std::string_view what) {
    if (!holds) broken(what);
}

}  // namespace isp::fuzz
