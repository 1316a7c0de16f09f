/*
 * Creates a ZIP archive and appends entries through the minizip functions that LoadMinizip
 * supplies. The constructor cannot return a status, so it records a load failure or a missing
 * handle, and usable() reports it at the first add or close. A failed entry sets failed_ for good:
 * later adds are refused, and close still releases the handle but reports the failure. The
 * destructor drops the result of closing, so a caller that needs it calls close itself.
 */
#include "core/files/ZipWriter.h"

#include <string>

#include "core/files/Minizip.h"

namespace isp::config {

namespace {

// Bit 11 of an entry's general purpose flags declares its name UTF-8 in the ZIP format.
constexpr uLong kFlagUtf8 = 1u << 11;

bool isAscii(std::string_view s) {
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// The library's functions, for an archive that was created (so they loaded).
const Minizip& mz() { return **LoadMinizip(); }

}  // namespace

ZipWriter::ZipWriter(const std::filesystem::path& archive) : archive_(archive) {
    const Result<const Minizip*>& library = LoadMinizip();
    if (!library) {
        loadFailure_ = library.error().message;
        return;
    }
    zip_ = (*library)->zipOpen64(archive.c_str(), APPEND_STATUS_CREATE);
    created_ = zip_ != nullptr;
}

ZipWriter::~ZipWriter() {
    if (zip_) mz().zipClose(static_cast<zipFile>(zip_), nullptr);
}

// created_ separates an archive that never opened from one already closed, as zip_ is null in both
// cases.
Status ZipWriter::usable() const {
    if (!loadFailure_.empty()) {
        return fail(ErrorCode::Io, "Cannot create the archive '" + archive_.string() + "': " + loadFailure_);
    }
    if (!created_) return fail(ErrorCode::Io, "Cannot create the archive '" + archive_.string() + "'");
    if (failed_) return fail(ErrorCode::Io, "The archive '" + archive_.string() + "' is unusable after a failed entry");
    if (!zip_) return fail(ErrorCode::Io, "The archive '" + archive_.string() + "' is closed");
    return {};
}

Status ZipWriter::broken(std::string text) {
    failed_ = true;
    return fail(ErrorCode::Io, std::move(text));
}

Status ZipWriter::add(std::string_view name, std::span<const std::uint8_t> data, std::time_t modified, Method method) {
    if (Status ready = usable(); !ready) return ready;
    zip_fileinfo info{};
    std::tm tm{};
    localtime_r(&modified, &tm);
    // tm_year counts from 1900, so 80 is 1980; earlier times become 1 January 1980, 00:00:00.
    if (tm.tm_year < 80) tm = std::tm{0, 0, 0, 1, 0, 80, 0, 0, 0, 0, nullptr};  // DOS time starts in 1980
    info.tmz_date.tm_sec = static_cast<uInt>(tm.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(tm.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(tm.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(tm.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(tm.tm_mon);
    info.tmz_date.tm_year = static_cast<uInt>(tm.tm_year + 1900);
    const std::string entry(name);
    const int zmethod = method == Method::Deflated ? Z_DEFLATED : 0;
    // The negative window size in the call below asks for raw deflate data without a zlib header,
    // as ZIP entries hold it.
    const int level = method == Method::Deflated ? Z_BEST_COMPRESSION : 0;
    // Names outside ASCII are marked as UTF-8 so that every reader agrees on them.
    const int opened = mz().zipOpenNewFileInZip4_64(static_cast<zipFile>(zip_), entry.c_str(), &info, nullptr, 0, nullptr,
                                               0, nullptr, zmethod, level, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                               Z_DEFAULT_STRATEGY, nullptr, 0, 0, isAscii(entry) ? 0 : kFlagUtf8,
                                               data.size() >= 0xFFFFFFFFull ? 1 : 0);
    if (opened != ZIP_OK) return broken("Cannot add '" + entry + "' to '" + archive_.string() + "'");
    std::size_t done = 0;
    while (done < data.size()) {
        // The library takes an unsigned length, so data goes in pieces of at most 1 GiB: 2.5 GiB
        // is written as 1, 1 and 0.5. Empty data skips the loop and leaves an entry of length
        // zero.
        const auto piece = static_cast<unsigned>(std::min<std::size_t>(data.size() - done, 1u << 30));
        if (mz().zipWriteInFileInZip(static_cast<zipFile>(zip_), data.data() + done, piece) != ZIP_OK) {
            return broken("Cannot write '" + entry + "' into '" + archive_.string() + "'");
        }
        done += piece;
    }
    if (mz().zipCloseFileInZip(static_cast<zipFile>(zip_)) != ZIP_OK) {
        return broken("Cannot finish '" + entry + "' in '" + archive_.string() + "'");
    }
    return {};
}

Status ZipWriter::close() {
    if (!zip_) return usable();
    const int closed = mz().zipClose(static_cast<zipFile>(zip_), nullptr);
    // Cleared whatever zipClose returned, so the destructor cannot close the handle a second time.
    zip_ = nullptr;
    if (failed_) return fail(ErrorCode::Io, "The archive '" + archive_.string() + "' is unusable after a failed entry");
    if (closed != ZIP_OK) return fail(ErrorCode::Io, "Cannot finish the archive '" + archive_.string() + "'");
    return {};
}

}  // namespace isp::config
