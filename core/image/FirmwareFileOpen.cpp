/*
 * Opens a path, looks at what the descriptor refers to, and wraps a regular file in a stdio stream
 * that the returned handle owns. A caller tells a refusal from a system error by notAFile, which
 * leaves error at 0.
 */
#include "core/image/FirmwareFileOpen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace isp {

namespace {

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "something else";
}

}  // namespace

OpenedFirmwareFile openFirmwareFile(const std::filesystem::path& path) {
    OpenedFirmwareFile opened;
    // Non-blocking, so that opening a FIFO returns at once; the mode is reset
    // once the file is known to be a regular one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        opened.error = errno;
        opened.reason = std::strerror(opened.error);
        return opened;
    }
    // Asking the descriptor and not the path means the file checked is the file read, even if the
    // path is replaced meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // errno is saved before close, which may change it.
        opened.error = errno;
        opened.reason = std::strerror(opened.error);
        ::close(fd);
        return opened;
    }
    if (!S_ISREG(st.st_mode)) {
        opened.notAFile = true;
        opened.reason = std::string("is ") + kindOf(st.st_mode) + ", not a regular file";
        ::close(fd);
        return opened;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        opened.error = errno;
        opened.reason = std::strerror(opened.error);
        ::close(fd);
        return opened;
    }
    // fdopen takes over the descriptor only on success, so the branch below still has to close it.
    opened.file.reset(::fdopen(fd, "rb"));
    if (!opened.file) {
        opened.error = errno;
        opened.reason = std::strerror(opened.error);
        ::close(fd);
    }
    return opened;
}

}  // namespace isp
