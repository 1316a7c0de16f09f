// Writes a ZIP archive with minizip: the product builder's settings package
// (deflate-compressed entries, "/" separators, names in UTF-8).
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace isp::config {

class ZipWriter {
public:
    enum class Method { Stored, Deflated };

    // Creates (or truncates) the archive; check ok().
    explicit ZipWriter(const std::filesystem::path& archive);
    ~ZipWriter();  // closes the archive if close() was not called
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    bool ok() const { return zip_ != nullptr && error_.empty(); }
    const std::string& error() const { return error_; }

    // One entry. `modified` is stored as a DOS time in local time (2-second
    // steps, 1980..2107).
    bool add(std::string_view name, std::span<const std::uint8_t> data, std::time_t modified,
             Method method = Method::Deflated);
    bool close();

private:
    void* zip_ = nullptr;  // zipFile
    std::filesystem::path archive_;
    std::string error_;
};

}  // namespace isp::config
