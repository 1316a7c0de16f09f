// A fresh folder per test, removed with its content afterwards, and whole
// files written and read in one call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace isp::test {

using Bytes = std::vector<std::uint8_t>;

// A new folder under the system's temporary folder; the destructor removes it
// and everything below it, even folders a test made read-only.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes the file whole, making its folders first. Throws when it cannot.
void writeFile(const std::filesystem::path& path, std::string_view bytes);
void writeFile(const std::filesystem::path& path, const Bytes& bytes);

// The whole file. Throws when it cannot be read.
Bytes readFile(const std::filesystem::path& path);
std::string readText(const std::filesystem::path& path);

}  // namespace isp::test
