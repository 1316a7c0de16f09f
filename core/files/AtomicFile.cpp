/*
 * Replaces whole files through a temporary sibling, reads whole files under a size cap, and locks
 * a folder between processes. Writing and locking both pass the path through resolveTarget and
 * folderOf, so a writer that names a file through a symbolic link and one that names it directly
 * end up on the same folder. A read-modify-write takes FolderLock::acquire first, then
 * readWholeFile, then writeFileAtomically, and keeps the lock object alive until the write has
 * returned.
 */
#include "core/files/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace isp::config {

namespace fs = std::filesystem;

std::string describeErrno(std::string_view what, const fs::path& path, int err) {
    return std::string(what) + " '" + path.string() + "': " + std::strerror(err);
}

Error errnoError(std::string_view what, const fs::path& path, int err) {
    // ENOTDIR counts as not found because it means that a parent in the path is a file: with a
    // plain file "a", nothing can exist at "a/b".
    const ErrorCode code = err == ENOENT || err == ENOTDIR ? ErrorCode::NotFound
                           : err == EACCES || err == EPERM ? ErrorCode::PermissionDenied
                                                           : ErrorCode::Io;
    return Error{code, describeErrno(what, path, err)};
}

namespace {

fs::path folderOf(const fs::path& file) {
    fs::path parent = file.parent_path();
    // A bare name such as "settings.ini" has an empty parent, and opening an empty path fails, so
    // the current folder is named explicitly.
    return parent.empty() ? fs::path(".") : parent;
}

// The file a write to `target` must replace: the end of a chain of symbolic
// links, so that a link placed there on purpose stays a link.
fs::path resolveTarget(const fs::path& target) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(target, ec))) return target;
    const fs::path resolved = fs::weakly_canonical(target, ec);
    return ec ? target : resolved;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        // One call may take fewer bytes than asked. If 4096 of 10000 are written, the pointer
        // moves on by 4096 and the next round offers the remaining 5904.
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

Status writeFileAtomically(const fs::path& targetIn, std::span<const std::uint8_t> bytes, unsigned newFileMode) {
    const fs::path target = resolveTarget(targetIn);
    const fs::path folder = folderOf(target);

    mode_t mode = static_cast<mode_t>(newFileMode);
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode)) {
            return fail(ErrorCode::InvalidInput, "Cannot replace '" + target.string() + "': not a regular file");
        }
        // Drops the file type and keeps the permission, set-id and sticky bits: 0100640 becomes
        // 0640.
        mode = existing.st_mode & 07777;
    }

    // The temporary file sits beside the target because rename cannot cross file systems. mkostemp
    // writes the name it chose over the six X's, so it needs a writable array that ends in a zero
    // byte.
    std::string tmpl = (folder / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected(errnoError("Cannot create a temporary file in", folder, errno));
    const fs::path tmpPath(name.data());

    auto failed = [&](std::string_view what, const fs::path& path) {
        // Taken before unlink, which may set errno itself.
        const int err = errno;
        ::unlink(tmpPath.c_str());
        return std::unexpected(errnoError(what, path, err));
    };

    if (!writeAll(fd, bytes.data(), bytes.size())) {
        ::close(fd);
        return failed("Cannot write", tmpPath);
    }
    // mkostemp creates the file with mode 0600, and fchmod is not subject to the umask. Setting
    // the mode before the rename means the target's name never shows a file with the wrong
    // permissions.
    if (::fchmod(fd, mode) != 0) {
        ::close(fd);
        return failed("Cannot set the mode of", tmpPath);
    }
    // The data must reach the disk before the name does. Otherwise a power loss after the rename
    // could leave the target's name on a file whose content is missing.
    if (::fsync(fd) != 0) {
        ::close(fd);
        return failed("Cannot flush", tmpPath);
    }
    // Some file systems report a late write error only here, so the rename waits for a successful
    // close.
    if (::close(fd) != 0) return failed("Cannot close", tmpPath);
    if (::rename(tmpPath.c_str(), target.c_str()) != 0) return failed("Cannot replace", target);

    // The rename is durable only once the folder entry is on the disk too.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new file is already in place at this point, so a folder that cannot be opened or flushed
    // does not turn the write into a failure.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}

Status writeFileAtomically(const fs::path& target, std::string_view bytes, unsigned newFileMode) {
    return writeFileAtomically(
        target, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        newFileMode);
}

Status readWholeFile(const fs::path& path, std::string& out, std::uintmax_t maxBytes) {
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errnoError("Cannot open", path, errno));
    struct stat st {};
    // Opening a folder read-only succeeds, so this test is what turns folders away. Asking the
    // descriptor rather than the path makes sure the file checked is the file read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(ErrorCode::InvalidInput, "Cannot read '" + path.string() + "': not a regular file");
    }
    if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return fail(ErrorCode::InvalidInput,
                    "Cannot read '" + path.string() + "': larger than " + std::to_string(maxBytes) + " bytes");
    }
    char buffer[65536];
    // Reads until read returns 0 instead of relying on st_size, which may be out of date by then.
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            out.clear();
            return std::unexpected(errnoError("Cannot read", path, err));
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > maxBytes) {  // grew while being read
            ::close(fd);
            out.clear();
            return fail(ErrorCode::InvalidInput,
                        "Cannot read '" + path.string() + "': larger than " + std::to_string(maxBytes) + " bytes");
        }
    }
    ::close(fd);
    return {};
}

Result<FolderLock> FolderLock::acquire(const fs::path& file) {
    const fs::path folder = folderOf(resolveTarget(file));
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errnoError("Cannot open for locking", folder, errno));
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        ::close(fd);
        return std::unexpected(errnoError("Cannot lock", folder, err));
    }
    return FolderLock(fd);
}

// The -1 keeps the moved-from object's destructor from closing the descriptor, which would drop
// the lock under its new owner.
FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        // A lock this object already held is released before it takes over the other one.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace isp::config
