// ZIP extraction over minizip (and zlib for deflate), for the settings
// package a product carries.
//
// Entry names are taken as UTF-8 when the archive marks them so or when they
// are valid UTF-8, else as Windows-1252; "\" and "/" both separate folders
// (the shipped packages use "\"), and the reported name uses "/".
//
// Safety rules, because an archive is input:
// - an entry whose name is absolute, starts with a drive letter ("C:"), has a
//   ".." component, holds a zero byte, or has more than kMaxDepth components fails the
//   extraction like any other bad entry, with nothing written for it;
// - folders and files are created one component at a time below the target
//   folder without following symbolic links (openat with O_NOFOLLOW), so no
//   link, whether planted or earlier in the archive, can lead a write outside;
// - an encrypted entry, a read error, data whose size or CRC-32 differs
//   from what the entry declares (compared for every entry, also one whose
//   data ends early), or more data than kMaxExtractBytes in one extraction
//   fails the entry, and its partly written file is removed;
// - an archive with a directory entry whose header runs past the end of the
//   file is refused before the library opens it (ZipHeaders.h): it does not
//   open, and every operation fails saying which entry it is.
// A failure comes back as a Status saying what went wrong (BadFormat for
// what the archive holds, Io for the files written); nothing is shown to a
// user.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/Result.h"

namespace isp::config {

struct ZipEntryInfo {
    std::string fileName;  // UTF-8, folders separated by "/"
    std::string comment;
    std::uint16_t versionMadeBy = 0;
    std::uint16_t versionNeeded = 0;
    std::uint16_t flags = 0;
    std::uint16_t compressionMethod = 0;
    std::uint32_t dosDateTime = 0;  // DOS date in the high, time in the low 16 bits
    std::uint32_t crc32 = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint16_t internalAttributes = 0;
    std::uint32_t externalAttributes = 0;
    bool folder = false;  // the name ends with a separator
};

class CUnzipper {
public:
    static constexpr int kMaxDepth = 32;
    static constexpr std::uint64_t kMaxExtractBytes = 256ull * 1024 * 1024;

    // Opens the archive; when that fails every operation fails saying so.
    explicit CUnzipper(const std::filesystem::path& archive);
    ~CUnzipper();
    CUnzipper(const CUnzipper&) = delete;
    CUnzipper& operator=(const CUnzipper&) = delete;

    bool isOpen() const { return zip_ != nullptr; }
    // Nothing when the archive is open, else why not.
    Status opened() const;
    // The archive's path without its extension: the target when none is given.
    const std::filesystem::path& defaultFolder() const { return defaultFolder_; }

    int EntryCount();  // 0 on error
    bool SelectFirstEntry();
    bool SelectNextEntry();  // false at the end of the list
    Status ReadEntryInfo(ZipEntryInfo& info);

    // Every entry into `folder` (empty: the default folder), stopping at the
    // first that fails. Fails for an archive without entries.
    Status ExtractAll(const std::filesystem::path& folder, bool ignorePaths = false);
    // The selected entry. `ignorePaths`: only the entry's file name is used.
    // The file's modification time becomes the entry's DOS time (local time);
    // its access time stays.
    Status ExtractCurrent(const std::filesystem::path& folder, bool ignorePaths = false);

private:

    void* zip_ = nullptr;  // unzFile
    std::filesystem::path archive_;
    std::filesystem::path defaultFolder_;
    std::uint64_t extractedBytes_ = 0;
    std::string loadFailure_;  // why the ZIP library did not load, if it did not
    std::string refusal_;      // why the archive was not handed to the library, if it was not
};

// Creates `path` and any missing parents; true when it exists as a folder
// afterwards. An empty path fails, so does a file in the way.
bool MakeFolderPath(const std::filesystem::path& path);

// Deletes `path` with everything in it without following symbolic links: a
// link is removed, never what it points to. Succeeds when nothing is left
// (a path that is not there is no error).
Status RemoveTreeNoFollow(const std::filesystem::path& path);

// Splits an entry name ("/" or "\" separated) into the components to create
// below the target folder, dropping empty and "." ones. BadFormat
// ("entry '<name>': <why>") for a name that must not be extracted (see the
// safety rules above).
Result<std::vector<std::string>> SplitSafeEntryName(const std::string& name);

}  // namespace isp::config
