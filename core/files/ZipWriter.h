// Writes a ZIP archive with minizip: the product builder's settings package
// (deflate-compressed entries, "/" separators, names in UTF-8). Every call
// returns why it failed (Io); after a failure the archive is unusable and
// every later call fails too.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/base/Result.h"

namespace isp::config {

class ZipWriter {
public:
    enum class Method { Stored, Deflated };

    // Creates (or truncates) the archive; a failure shows at the first add
    // or close.
    explicit ZipWriter(const std::filesystem::path& archive);
    ~ZipWriter();  // closes the archive if close() was not called
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // One entry. `modified` is stored as a DOS time in local time (2-second
    // steps, 1980..2107).
    Status add(std::string_view name, std::span<const std::uint8_t> data, std::time_t modified,
               Method method = Method::Deflated);
    Status close();

private:
    Status usable() const;
    Status broken(std::string text);

    void* zip_ = nullptr;  // zipFile
    std::filesystem::path archive_;
    bool created_ = false;
    bool failed_ = false;  // an entry failed: the archive is unusable
    std::string loadFailure_;  // why the ZIP library did not load, if it did not
};

}  // namespace isp::config
