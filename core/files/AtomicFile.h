// Whole-file replacement that a crash or power loss cannot leave half done,
// and the lock that makes read-modify-write of a settings file safe between
// processes.
//
// writeFileAtomically writes a temporary file in the target's own folder,
// flushes it to the disk (fsync), renames it over the target and flushes the
// folder. Whatever happens, a reader sees either the old file or the new one.
// A symbolic link as target is followed: the file it points to is replaced,
// the link stays. An existing file keeps its permission bits; a new one gets
// `newFileMode` (reduced by nothing: callers pass what they mean).
//
// No function here throws; failures come back as a Status whose message
// names the path and the system's reason (code NotFound for a missing path,
// PermissionDenied for one this user may not use, InvalidInput for a path
// that is no regular file or a file too large, Io otherwise).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/base/Result.h"

namespace isp::config {

Status writeFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                           unsigned newFileMode = 0644);
Status writeFileAtomically(const std::filesystem::path& target, std::string_view bytes, unsigned newFileMode = 0644);

// Reads a whole regular file; fails on a missing file, a folder, a read error
// or a file larger than `maxBytes`.
Status readWholeFile(const std::filesystem::path& path, std::string& out, std::uintmax_t maxBytes = 64u * 1024 * 1024);

// Exclusive advisory lock (flock) on the folder that holds `file`, held for
// the object's life. All settings writers of this program take it around
// their read-modify-write, so two processes advancing the same counter cannot
// both read the old value. The folder rather than the file is locked because
// the file itself is replaced by rename while the lock is held.
class FolderLock {
public:
    // Waits for the lock. Fails when the folder cannot be opened or locked;
    // the caller may still go on (the write itself stays atomic), but should
    // say so.
    static Result<FolderLock> acquire(const std::filesystem::path& file);
    ~FolderLock();
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    explicit FolderLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Text of errno for messages: "<what> '<path>': <reason>".
std::string describeErrno(std::string_view what, const std::filesystem::path& path, int err);
// The same as an Error, its code by `err` (NotFound, PermissionDenied, else Io).
Error errnoError(std::string_view what, const std::filesystem::path& path, int err);

}  // namespace isp::config
