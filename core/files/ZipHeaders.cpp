#include "core/files/ZipHeaders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/files/FileLookup.h"
#include "core/files/TextEncoding.h"

namespace isp::config {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;          // "PK\5\6"
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;     // "PK\6\6"
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50; // "PK\6\7"
constexpr std::uint32_t kEntrySignature = 0x02014b50;        // "PK\1\2"
constexpr std::uint64_t kEndBytes = 22;
constexpr std::uint64_t kZip64EndBytes = 56;
constexpr std::uint64_t kZip64LocatorBytes = 20;
constexpr std::uint64_t kEntryBytes = 46;
// How far from the end minizip looks for an end record or a ZIP64 locator.
constexpr std::uint64_t kSearchBytes = 0xFFFF;
constexpr std::size_t kWindowBytes = 64 * 1024;
constexpr std::uint16_t kFlagUtf8 = 0x0800;

std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t get64(const std::uint8_t* p) { return get32(p) | static_cast<std::uint64_t>(get32(p + 4)) << 32; }

// The file read through one window of up to 64 KiB, moved only when a read
// falls outside it: the end records and, in a package of the usual size,
// the whole directory come from the first read.
class Reader {
public:
    Reader(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    std::uint64_t size() const { return size_; }

    // `n` bytes at `offset`, or null when they are not all in the file or
    // cannot be read. Valid until the next call.
    const std::uint8_t* at(std::uint64_t offset, std::size_t n) {
        static const std::uint8_t kNothing = 0;
        if (offset > size_ || n > size_ - offset) return nullptr;
        if (n == 0) return &kNothing;
        if (offset < start_ || offset + n > start_ + window_.size()) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(std::max(n, kWindowBytes), size_ - offset));
            if (!load(offset, want)) return nullptr;
        }
        return window_.data() + (offset - start_);
    }

private:
    bool load(std::uint64_t offset, std::size_t n) {
        window_.assign(n, 0);
        start_ = offset;
        std::size_t done = 0;
        while (done < n) {
            const ssize_t got = ::pread(fd_, window_.data() + done, n - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                window_.clear();
                return false;
            }
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

    int fd_;
    std::uint64_t size_;
    std::uint64_t start_ = 0;
    std::vector<std::uint8_t> window_;
};

// The last place within the search range where `signature` starts, as
// minizip searches: backwards from the end, never at offset 0.
std::optional<std::uint64_t> findLast(Reader& file, std::uint32_t signature) {
    const std::uint64_t size = file.size();
    if (size < 4) return std::nullopt;
    const std::uint64_t from = size - std::min(size, kSearchBytes);
    const std::uint8_t* tail = file.at(from, static_cast<std::size_t>(size - from));
    if (!tail) return std::nullopt;
    for (std::uint64_t p = size - 4; p > from; --p) {
        if (get32(tail + (p - from)) == signature) return p;
    }
    if (from > 0 && get32(tail) == signature) return from;
    return std::nullopt;
}

// An entry count of 0xFFFF is taken by minizip as "more than 65,534": it
// then walks on until a header is not a directory header.
constexpr std::uint64_t kCountMeansUnknown = 0xFFFF;

struct Directory {
    std::uint64_t start = 0;  // where the first entry header is
    std::uint64_t entries = 0;
};

// The ZIP64 end record that a sound locator names, as minizip takes it.
// minizip reads an offset of 0 as "no ZIP64 record" and falls back on the
// plain end record, so such a locator names nothing here either: walking
// the directory minizip does not walk would check the wrong entries.
std::optional<std::uint64_t> findZip64End(Reader& file) {
    const std::optional<std::uint64_t> locator = findLast(file, kZip64LocatorSignature);
    if (!locator) return std::nullopt;
    const std::uint8_t* l = file.at(*locator, kZip64LocatorBytes);
    if (!l || get32(l + 4) != 0 || get32(l + 16) != 1) return std::nullopt;
    const std::uint64_t end = get64(l + 8);
    if (end == 0) return std::nullopt;
    const std::uint8_t* e = file.at(end, 4);
    if (!e || get32(e) != kZip64EndSignature) return std::nullopt;
    return end;
}

// Where the directory starts and how many entries minizip will walk;
// nothing when minizip would not take the end records either.
std::optional<Directory> findDirectory(Reader& file) {
    std::uint64_t endAt = 0, entries = 0, entriesHere = 0, size = 0, offset = 0;
    std::uint32_t disk = 0, directoryDisk = 0;
    if (const std::optional<std::uint64_t> zip64 = findZip64End(file)) {
        const std::uint8_t* e = file.at(*zip64, kZip64EndBytes);
        if (!e) return std::nullopt;
        endAt = *zip64;
        disk = get32(e + 16);
        directoryDisk = get32(e + 20);
        entriesHere = get64(e + 24);
        entries = get64(e + 32);
        size = get64(e + 40);
        offset = get64(e + 48);
    } else {
        const std::optional<std::uint64_t> end = findLast(file, kEndSignature);
        if (!end) return std::nullopt;
        const std::uint8_t* e = file.at(*end, kEndBytes);
        if (!e) return std::nullopt;
        endAt = *end;
        disk = get16(e + 4);
        directoryDisk = get16(e + 6);
        entriesHere = get16(e + 8);
        entries = get16(e + 10);
        size = get32(e + 12);
        offset = get32(e + 16);
    }
    if (disk != 0 || directoryDisk != 0 || entriesHere != entries) return std::nullopt;
    // The directory ends where the end record starts; bytes before the
    // archive (a self-extracting stub) move it as a whole.
    if (size > endAt || offset > endAt - size) return std::nullopt;
    return Directory{endAt - size, entries};
}

}  // namespace

Status CheckZipHeadersFit(const std::filesystem::path& archive) {
    const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {};
    }
    Reader file(fd, static_cast<std::uint64_t>(st.st_size));
    Status result;
    if (const std::optional<Directory> directory = findDirectory(file)) {
        std::uint64_t at = directory->start;
        const bool walkOn = directory->entries == kCountMeansUnknown;
        for (std::uint64_t i = 0;; ++i) {
            if (i >= directory->entries) {
                // Past the count, only a header that is there counts; each
                // takes 46 bytes or more, so the walk ends with the file.
                if (!walkOn) break;
                const std::uint8_t* signature = file.at(at, 4);
                if (!signature || get32(signature) != kEntrySignature) break;
            }
            auto damaged = [&](const std::string& which) {
                return fail(ErrorCode::BadFormat, "Entry " + which + " of '" + archive.string() +
                                                      "' is damaged: its header runs past the end of the file");
            };
            if (kEntryBytes > file.size() - at) {
                result = damaged(std::to_string(i + 1));
                break;
            }
            const std::uint8_t* h = file.at(at, kEntryBytes);
            if (!h || get32(h) != kEntrySignature) break;  // minizip stops here too, at once
            const std::uint16_t flags = get16(h + 8);
            const std::uint64_t nameBytes = get16(h + 28);
            const std::uint64_t total = kEntryBytes + nameBytes + get16(h + 30) + get16(h + 32);
            if (total > file.size() - at) {
                const std::uint8_t* name = file.at(at + kEntryBytes, static_cast<std::size_t>(nameBytes));
                if (!name) {
                    result = damaged(std::to_string(i + 1));
                    break;
                }
                const std::span<const std::uint8_t> bytes(name, static_cast<std::size_t>(nameBytes));
                result = damaged("'" + toSlashes((flags & kFlagUtf8) ? decodeText(bytes, TextEncoding::Utf8)
                                                                      : bytesToUtf8(bytes)) + "'");
                break;
            }
            at += total;
        }
    }
    ::close(fd);
    return result;
}

}  // namespace isp::config
