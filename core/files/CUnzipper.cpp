/*
 * Unpacks ZIP archives through minizip into files below a target folder, refusing entry names and
 * links that would lead a write elsewhere. The constructor either gets an open handle or leaves it
 * null, and opened() turns the recorded reason into the error the reading and extracting
 * operations return. The handle itself remembers the selected entry: SelectFirstEntry and
 * SelectNextEntry move it, while ReadEntryInfo and ExtractCurrent work on whichever entry that is.
 * ExtractAll runs ExtractCurrent over the list under one shared byte budget. Each file is compared
 * with its declared size and CRC before it is kept.
 */
#include "core/files/CUnzipper.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <span>
#include <system_error>

#include "core/base/Crc32.h"
#include "core/files/AtomicFile.h"
#include "core/files/FileLookup.h"
#include "core/files/Minizip.h"
#include "core/files/TextEncoding.h"
#include "core/files/ZipHeaders.h"

namespace isp::config {

namespace fs = std::filesystem;

namespace {

// Bytes inflated and written per step: a skin's background image is half a
// megabyte, and each step is a write to the file.
constexpr std::size_t kBlockBytes = 64 * 1024;
// Longest entry name accepted. ReadEntryInfo rejects a longer one instead of cutting it, since a
// cut name would create a different file.
constexpr uLong kNameBufferBytes = 4096;
constexpr std::uint16_t kFlagEncrypted = 0x0001;
// Marks name and comment as UTF-8. Without it ReadEntryInfo leaves the choice of encoding to
// bytesToUtf8.
constexpr std::uint16_t kFlagUtf8 = 0x0800;

unzFile handle(void* p) { return static_cast<unzFile>(p); }

// The library's functions, for an archive that is open (so they loaded).
const Minizip& mz() { return **LoadMinizip(); }

std::string errnoText(int err) { return std::strerror(err); }

// Closes a descriptor when it goes out of scope.
class Fd {
public:
    // -1 means that nothing is held. The result of a failed open can be passed in directly,
    // because reset closes only descriptors from 0 up.
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    // Closes the descriptor held so far before taking the other one. ExtractCurrent relies on this
    // as it walks down: assigning the subfolder closes its parent.
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    // Hands the descriptor to the caller, who must close it. ExtractCurrent uses this to see the
    // result of close, which the destructor drops.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Matches "C:" as well as "C:x", with or without a slash after the colon.
bool isDriveLetter(const std::string& name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// Unpacks the DOS bit fields. The low half 0x6C4F gives 13:34:30: the top five bits are 13, the
// next six 34, and the last five 15, counted in steps of two seconds. The year field counts from
// 1980 but tm_year from 1900, hence the 80; DOS months start at 1 and tm_mon at 0.
std::time_t dosToTime(std::uint32_t dos) {
    const std::uint32_t date = dos >> 16, time = dos & 0xFFFF;
    std::tm tm{};
    tm.tm_sec = static_cast<int>((time & 0x1F) * 2);
    tm.tm_min = static_cast<int>((time >> 5) & 0x3F);
    tm.tm_hour = static_cast<int>((time >> 11) & 0x1F);
    tm.tm_mday = static_cast<int>(date & 0x1F);
    tm.tm_mon = static_cast<int>(((date >> 5) & 0x0F)) - 1;
    tm.tm_year = static_cast<int>(((date >> 9) & 0x7F) + 80);
    tm.tm_isdst = -1;  // local time, whatever daylight saving says
    return std::mktime(&tm);
}

// Loops because write may take fewer bytes than offered, and retries when a signal interrupts it.
// After false, part of the data may already be in the file.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Deletes what it can inside the open folder `dirFd`, never following links.
// Whatever is left shows when the folder itself cannot be removed; the one
// failure with a reason of its own is a tree too deep to walk, reported here.
Status removeContents(int dirFd, int depth) {
    // Each level keeps a descriptor and a directory stream open and uses stack, so the recursion
    // needs a bound.
    if (depth > 256) return fail(ErrorCode::Io, "folder tree too deep to remove");
    // fdopendir takes over the descriptor it gets and closedir closes it. The copy keeps dirFd
    // usable for the calls below and leaves closing it to the caller.
    const int listFd = ::dup(dirFd);
    if (listFd < 0) return {};
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return {};
    }
    Status result;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // The entry was examined without following links, so a link to a folder is not a folder
        // here and goes to the plain unlink below.
        if (S_ISDIR(st.st_mode)) {
            Fd sub(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.get() >= 0) {
                // Keeps the first failure only and goes on with the remaining entries, so that as
                // much as possible is removed.
                if (Status inner = removeContents(sub.get(), depth + 1); !inner && result) result = std::move(inner);
            }
            sub.reset();
            ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(dirFd, name.c_str(), 0);
        }
    }
    ::closedir(dir);
    return result;
}

}  // namespace

// Works on the name as text and touches no file. "a\.\b//c.txt" becomes "a/./b//c.txt" and yields
// "a", "b" and "c.txt". One bad component refuses the whole name; nothing is repaired.
Result<std::vector<std::string>> SplitSafeEntryName(const std::string& name) {
    std::vector<std::string> components;
    auto refuse = [&](std::string text) { return fail(ErrorCode::BadFormat, "entry '" + name + "': " + std::move(text)); };
    const std::string slashed = toSlashes(name);
    if (slashed.empty()) return refuse("empty name");
    // The system reads a name only up to a zero byte: "..\0x" would pass the
    // ".." check below as text and then be opened as "..".
    if (slashed.find('\0') != std::string::npos) return refuse("zero byte in the name");
    if (slashed.front() == '/') return refuse("absolute path");
    if (isDriveLetter(slashed)) return refuse("drive letter");
    std::size_t start = 0;
    // After a trailing slash start equals the size, and the last round sees one empty part, which
    // is dropped: "a/" gives just "a".
    while (start <= slashed.size()) {
        std::size_t end = slashed.find('/', start);
        if (end == std::string::npos) end = slashed.size();
        const std::string part = slashed.substr(start, end - start);
        start = end + 1;
        if (part == "..") return refuse("'..' component");
        if (!part.empty() && part != ".") components.push_back(part);
        if (end == slashed.size()) break;
    }
    // Names such as "." or "./" pass the checks above but leave nothing to create. Callers may
    // therefore count on at least one component.
    if (components.empty()) return refuse("no file name");
    if (components.size() > static_cast<std::size_t>(CUnzipper::kMaxDepth)) return refuse("too many folder levels");
    return components;
}

// Climbs to the nearest parent that exists, then creates the missing folders on the way back down.
// Folders already made stay when a deeper one fails.
bool MakeFolderPath(const fs::path& path) {
    if (path.empty()) return false;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    // status follows links, so a link to a folder counts as a folder here.
    if (fs::exists(st)) return fs::is_directory(st);
    const fs::path parent = path.parent_path();
    // A relative path ends in an empty parent and the root is its own parent; both conditions are
    // needed to stop the recursion.
    if (!parent.empty() && parent != path && !MakeFolderPath(parent)) return false;
    if (::mkdir(path.c_str(), 0755) == 0) return true;
    // Another process may have created the folder since the check above. That counts as success as
    // long as it really is a folder.
    return errno == EEXIST && fs::is_directory(path, ec);
}

Status RemoveTreeNoFollow(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return {};
        return std::unexpected(errnoError("Cannot remove", path, errno));
    }
    // A link lands here as well, even one that points to a folder, and only the link goes. ENOENT
    // means somebody else removed it first, which is the wanted result.
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
        return std::unexpected(errnoError("Cannot remove", path, errno));
    }
    Status contents;
    {
        // O_NOFOLLOW makes the open fail if the folder was exchanged for a link after lstat looked
        // at it.
        Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (dir.get() < 0) return std::unexpected(errnoError("Cannot open", path, errno));
        contents = removeContents(dir.get(), 0);
    }
    // This rmdir decides the outcome: a failure noted inside matters only when the folder cannot
    // be removed.
    if (::rmdir(path.c_str()) != 0 && errno != ENOENT) {
        // The reason found inside says more than "Directory not empty".
        if (!contents) return contents;
        return std::unexpected(errnoError("Cannot remove", path, errno));
    }
    return {};
}

CUnzipper::CUnzipper(const fs::path& archive) : archive_(archive) {
    // "pkg/skin.zip" gives "pkg/skin". Set before the early returns below, so that defaultFolder()
    // also answers for an archive that did not open.
    defaultFolder_ = archive.parent_path() / archive.stem();
    const Result<const Minizip*>& library = LoadMinizip();
    if (!library) {
        loadFailure_ = library.error().message;
        return;
    }
    // minizip reads the first entry's header as it opens the archive.
    if (Status fits = CheckZipHeadersFit(archive); !fits) {
        refusal_ = fits.error().message;
        return;
    }
    // A null result leaves both reason strings empty, and opened() then falls back to its general
    // message.
    zip_ = (*library)->unzOpen64(archive.c_str());
}

CUnzipper::~CUnzipper() {
    // A handle exists only if the library loaded, which is what mz() needs.
    if (zip_) mz().unzClose(handle(zip_));
}

Status CUnzipper::opened() const {
    if (zip_) return {};
    if (!loadFailure_.empty()) {
        return fail(ErrorCode::Io, "Cannot open the archive '" + archive_.string() + "': " + loadFailure_);
    }
    if (!refusal_.empty()) return fail(ErrorCode::BadFormat, refusal_);
    return fail(ErrorCode::BadFormat, "Cannot open the archive '" + archive_.string() + "'");
}

int CUnzipper::EntryCount() {
    if (!zip_) return 0;
    unz_global_info64 info{};
    if (mz().unzGetGlobalInfo64(handle(zip_), &info) != UNZ_OK) return 0;
    // The count is 64 bits wide in the library; larger values are held at the highest int instead
    // of turning negative.
    return info.number_entry > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(info.number_entry);
}

bool CUnzipper::SelectFirstEntry() { return zip_ && mz().unzGoToFirstFile(handle(zip_)) == UNZ_OK; }

bool CUnzipper::SelectNextEntry() { return zip_ && mz().unzGoToNextFile(handle(zip_)) == UNZ_OK; }

Status CUnzipper::ReadEntryInfo(ZipEntryInfo& info) {
    if (!zip_) return opened();
    unz_file_info64 raw{};
    // The extra byte keeps a zero after a name that fills the buffer. The length is taken from the
    // header, not from that zero, so a zero byte inside a name survives for SplitSafeEntryName to
    // refuse.
    std::vector<char> name(kNameBufferBytes + 1, '\0');
    std::vector<char> comment(257, '\0');
    if (mz().unzGetCurrentFileInfo64(handle(zip_), &raw, name.data(), kNameBufferBytes, nullptr, 0, comment.data(),
                                256) != UNZ_OK) {
        return fail(ErrorCode::BadFormat, "Cannot read the entry information of '" + archive_.string() + "'");
    }
    // The header's length can exceed what was copied, and the span below would then run past the
    // buffer.
    if (raw.size_filename > kNameBufferBytes) return fail(ErrorCode::BadFormat, "An entry name is longer than 4096 bytes");
    const std::span<const std::uint8_t> nameBytes(reinterpret_cast<const std::uint8_t*>(name.data()),
                                                  static_cast<std::size_t>(raw.size_filename));
    // An overlong comment is merely cut to the buffer, since no path depends on it.
    const std::size_t commentBytes = std::min<std::size_t>(raw.size_file_comment, 256);
    const std::span<const std::uint8_t> commentSpan(reinterpret_cast<const std::uint8_t*>(comment.data()),
                                                    commentBytes);
    const bool utf8 = (raw.flag & kFlagUtf8) != 0;
    info.fileName = toSlashes(utf8 ? decodeText(nameBytes, TextEncoding::Utf8) : bytesToUtf8(nameBytes));
    info.comment = utf8 ? decodeText(commentSpan, TextEncoding::Utf8) : bytesToUtf8(commentSpan);
    info.versionMadeBy = static_cast<std::uint16_t>(raw.version);
    info.versionNeeded = static_cast<std::uint16_t>(raw.version_needed);
    info.flags = static_cast<std::uint16_t>(raw.flag);
    info.compressionMethod = static_cast<std::uint16_t>(raw.compression_method);
    info.dosDateTime = static_cast<std::uint32_t>(raw.dosDate);
    info.crc32 = static_cast<std::uint32_t>(raw.crc);
    info.compressedSize = raw.compressed_size;
    info.uncompressedSize = raw.uncompressed_size;
    info.internalAttributes = static_cast<std::uint16_t>(raw.internal_fa);
    info.externalAttributes = static_cast<std::uint32_t>(raw.external_fa);
    // Tested after the slashes were unified, so "skins\" is a folder too.
    info.folder = !info.fileName.empty() && info.fileName.back() == '/';
    return {};
}

Status CUnzipper::ExtractAll(const fs::path& folder, bool ignorePaths) {
    if (!zip_) return opened();
    const fs::path target = folder.empty() ? defaultFolder_ : folder;
    if (!MakeFolderPath(target)) return fail(ErrorCode::Io, "Cannot create the folder '" + target.string() + "'");
    if (EntryCount() == 0) return fail(ErrorCode::BadFormat, "The archive '" + archive_.string() + "' has no entry");
    if (!SelectFirstEntry()) {
        return fail(ErrorCode::BadFormat, "Cannot select the first entry of '" + archive_.string() + "'");
    }
    // ExtractCurrent adds to this count for each entry, so the limit covers the archive as a whole
    // and not each file alone.
    extractedBytes_ = 0;
    for (;;) {
        // Files extracted before the failing entry stay in the target folder.
        if (Status extracted = ExtractCurrent(target, ignorePaths); !extracted) return extracted;
        if (!SelectNextEntry()) return {};
    }
}

Status CUnzipper::ExtractCurrent(const fs::path& folder, bool ignorePaths) {
    if (!zip_) return opened();
    const fs::path target = folder.empty() ? defaultFolder_ : folder;
    if (!MakeFolderPath(target)) return fail(ErrorCode::Io, "Cannot create the folder '" + target.string() + "'");

    ZipEntryInfo info;
    if (Status read = ReadEntryInfo(info); !read) return read;
    // Comes before the folder and ignorePaths cases, so an unsafe folder entry fails too, and
    // "..\x.txt" is refused even when only "x.txt" would be used.
    Result<std::vector<std::string>> split = SplitSafeEntryName(info.fileName);
    if (!split) return fail(ErrorCode::BadFormat, "Refused " + split.error().message);
    std::vector<std::string>& parts = *split;
    if (info.folder) return {};  // folders come into being with the files in them
    // "a/b/c.txt" leaves "c.txt". The split never returns an empty list, so end() - 1 is valid.
    if (ignorePaths) parts.erase(parts.begin(), parts.end() - 1);
    if (info.flags & kFlagEncrypted) return fail(ErrorCode::BadFormat, "Entry '" + info.fileName + "' is encrypted");

    // Walk down one component at a time, refusing links.
    Fd dir(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The target itself may be a link, as the caller chose it; O_NOFOLLOW applies to the
    // components that come from the archive.
    if (dir.get() < 0) return fail(ErrorCode::Io, "Cannot open the folder '" + target.string() + "': " + errnoText(errno));
    // Stops before the last component, which is the file. For "a/b/c.txt" it creates or enters "a"
    // and then "b", each relative to the open descriptor of the one above.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (::mkdirat(dir.get(), parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
            return fail(ErrorCode::Io, "Cannot create a folder for '" + info.fileName + "': " + errnoText(errno));
        }
        Fd sub(::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub.get() < 0) {
            return fail(ErrorCode::Io,
                        "Cannot use '" + parts[i] + "' as a folder for '" + info.fileName + "': " + errnoText(errno));
        }
        dir = std::move(sub);
    }
    const std::string& leaf = parts.back();
    // Opened without O_TRUNC on purpose: an existing file must keep its content until the check
    // below has accepted it.
    Fd out(::openat(dir.get(), leaf.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.get() < 0) return fail(ErrorCode::Io, "Cannot create '" + info.fileName + "': " + errnoText(errno));
    struct stat st {};
    // With more than one hard link the same content is reachable under another name, perhaps
    // outside the target, and writing here would change it there.
    if (::fstat(out.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
        return fail(ErrorCode::BadFormat, "Cannot replace '" + info.fileName + "': not a plain file of its own");
    }
    // For failures from here on, when the old content is given up. The file refused just above is
    // not removed.
    auto failAndRemove = [&](std::string text, ErrorCode code = ErrorCode::BadFormat) -> Status {
        out.reset();
        ::unlinkat(dir.get(), leaf.c_str(), 0);
        return fail(code, std::move(text));
    };
    if (::ftruncate(out.get(), 0) != 0) return failAndRemove("Cannot truncate '" + info.fileName + "'", ErrorCode::Io);

    if (mz().unzOpenCurrentFile(handle(zip_)) != UNZ_OK) return failAndRemove("Cannot open entry '" + info.fileName + "'");
    const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kBlockBytes]);
    std::uint8_t* const block = buffer.get();
    // What was written, to be held against what the entry declares.
    std::uint64_t written = 0;
    std::uint32_t crc = 0;
    for (;;) {
        const int n = mz().unzReadCurrentFile(handle(zip_), block, static_cast<unsigned>(kBlockBytes));
        if (n < 0) {
            mz().unzCloseCurrentFile(handle(zip_));
            return failAndRemove("Cannot read entry '" + info.fileName + "' (error " + std::to_string(n) + ")");
        }
        if (n == 0) break;
        // Counts the bytes that really came out, not the size the header claims, and does so
        // before the write, so the block that crosses the limit never reaches the file.
        extractedBytes_ += static_cast<std::uint64_t>(n);
        if (extractedBytes_ > kMaxExtractBytes) {
            mz().unzCloseCurrentFile(handle(zip_));
            return failAndRemove("The archive unpacks to more than " + std::to_string(kMaxExtractBytes) + " bytes");
        }
        if (!writeAll(out.get(), block, static_cast<std::size_t>(n))) {
            // Saved first, because closing the entry may change errno.
            const int err = errno;
            mz().unzCloseCurrentFile(handle(zip_));
            return failAndRemove("Cannot write '" + info.fileName + "': " + errnoText(err), ErrorCode::Io);
        }
        written += static_cast<std::uint64_t>(n);
        // Continues from the previous block's value, so the result covers the whole file without
        // holding it in memory.
        crc = Crc32({block, static_cast<std::size_t>(n)}, crc);
    }
    // A damaged entry must not be used as if it were whole. minizip compares
    // the CRC only when every declared byte came out, so data that ends
    // early would pass it: the size and CRC of what was written are
    // compared here, always.
    const bool libraryRefused = mz().unzCloseCurrentFile(handle(zip_)) != UNZ_OK;
    if (written != info.uncompressedSize) {
        return failAndRemove("Entry '" + info.fileName + "' is damaged: it holds " + std::to_string(written) +
                             " bytes, its header says " + std::to_string(info.uncompressedSize));
    }
    if (libraryRefused || crc != info.crc32) {
        return failAndRemove("Entry '" + info.fileName + "' is damaged (CRC mismatch)");
    }
    const struct timespec times[2] = {{0, UTIME_OMIT}, {dosToTime(info.dosDateTime), 0}};
    ::futimens(out.get(), times);  // a file without its time is still a good file
    // close can be the first call to report a failed write, so its result is checked here and the
    // file removed if it fails.
    if (::close(out.release()) != 0) {
        const int err = errno;
        ::unlinkat(dir.get(), leaf.c_str(), 0);
        return fail(ErrorCode::Io, "Cannot write '" + info.fileName + "': " + errnoText(err));
    }
    return {};
}

}  // namespace isp::config
