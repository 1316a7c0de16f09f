/*
 * Loads firmware from a file made of a fixed-size header and the raw image bytes after it. Both
 * loaders measure the file, refuse one shorter than the chip's full size, and read the data
 * straight to the start of the image. ReadZT8Data goes by image.chipId, skips the header
 * unexamined and returns its reason as text. LoadZT8Interactive goes by image.chipName, requires
 * that name in the header, shows messages itself and also sets the checksum, chip id and ready
 * flag.
 */
#include "core/image/ZT8Reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/chips/ChipTable.h"
#include "core/base/MessageSink.h"
#include "core/image/Checksum.h"
#include "core/image/FirmwareFileOpen.h"
#include "core/image/FirmwareImage.h"

namespace isp {

namespace {

using File = FirmwareFileHandle;

// Length of an open file in bytes, or -1 when it cannot be told.
long long fileLength(std::FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    const long length = std::ftell(f);
    // The position must be back at 0 on success: LoadZT8Interactive reads the header next without
    // a seek.
    if (length < 0 || std::fseek(f, 0, SEEK_SET) != 0) return -1;
    return length;
}

// Why a read came up short: the platform's code when the read itself failed
// (reading a folder, say), EIO when the file merely ended early because it
// shrank after its length was taken. Called right after the fread.
int readFailure(std::FILE* f) { return std::ferror(f) && errno != 0 ? errno : EIO; }

}  // namespace

bool ZT8HeaderNamesChip(const std::uint8_t* header, std::size_t headerBytes, std::string_view chipName) {
    // An empty name would be found at position 0 of every header, so it is turned away first.
    if (chipName.empty()) return false;
    const auto* text = reinterpret_cast<const char*>(header);
    // Only the text before the first NUL is searched, or the whole header when it holds none.
    const void* zero = std::memchr(text, 0, headerBytes);
    const std::size_t textBytes = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : headerBytes;
    return std::string_view(text, textBytes).find(chipName) != std::string_view::npos;
}

// The largest image size among the chip's parameter blocks, or 0 for an invalid row or another
// image kind. Callers compare it with the file length, header included; 0 switches their cut-short
// check off, since no length is below it.
std::size_t ZT8FileBytes(int chipId) {
    if (!ChipTable::validRow(chipId) || initialChipRow(chipId).image_kind != kImageWords16) return 0;
    std::size_t most = 0;
    for (const ISP_ChipParam& block : rowParamBlocks(chipId)) {
        if (block.image_size_bytes > 0) most = std::max(most, static_cast<std::size_t>(block.image_size_bytes));
    }
    return most;
}

ZT8DataResult ReadZT8Data(FirmwareImage& image, const std::filesystem::path& path) {
    ZT8DataResult result;
    auto refuse = [&](std::string reason) {
        result.reason = std::move(reason);
        return result;
    };
    const OpenedFirmwareFile opened = openFirmwareFile(path);
    if (!opened) {
        return refuse(path.string() + (opened.notAFile ? " " + opened.reason : ": " + std::string(std::strerror(opened.error))));
    }
    const File& file = opened.file;
    const long long length = fileLength(file.get());
    if (length < 0) return refuse(path.string() + ": " + std::strerror(errno != 0 ? errno : EIO));
    // A file of exactly the header's length is refused too, so the subtraction below gives at
    // least 1.
    if (length <= static_cast<long long>(kZT8HeaderBytes)) {
        return refuse("The ZT8 file " + path.string() + " has no data after its 256-byte header");
    }
    if (const std::size_t full = ZT8FileBytes(image.chipId); length < static_cast<long long>(full)) {
        char text[192];
        std::snprintf(text, sizeof text, kZT8CutShortMessage, image.chipName.c_str(), full,
                      static_cast<std::size_t>(length));
        return refuse(text);
    }
    const auto dataBytes = static_cast<unsigned long long>(length) - kZT8HeaderBytes;
    // Must come before the fread, which writes straight into the image. With the 256-byte header,
    // the longest file accepted is 1048576 + 256 = 1048832 bytes.
    if (dataBytes > FirmwareImage::kSize) {
        return refuse("The ZT8 file " + path.string() + " holds more data than the 1 MiB image");
    }
    if (std::fseek(file.get(), static_cast<long>(kZT8HeaderBytes), SEEK_SET) != 0) {
        return refuse(path.string() + ": " + std::strerror(errno != 0 ? errno : EIO));
    }
    const std::size_t got = std::fread(image.data(), 1, static_cast<std::size_t>(dataBytes), file.get());
    // A short read leaves the bytes that did arrive in the image, while zt8DataBytes keeps its
    // earlier value.
    if (got != dataBytes) return refuse(path.string() + ": " + std::strerror(readFailure(file.get())));
    image.zt8DataBytes = got;
    result.loaded = true;
    return result;
}

// Open and read errors show a message and clear image.ready. TooShort, NotForChip and CutShort
// leave ready as it was, and of these only CutShort shows a message.
ZT8LoadResult LoadZT8Interactive(FirmwareImage& image, const std::filesystem::path& path, MessageSink& messages,
                                 std::string_view caption) {
    using Status = ZT8LoadResult::Status;
    ZT8LoadResult result;
    auto fail = [&](Status status, int error) {
        result.status = status;
        result.error = std::strerror(error);
        messages.showMessage(result.error, caption);
        image.ready = false;
        return result;
    };

    OpenedFirmwareFile opened = openFirmwareFile(path);
    if (opened.notAFile) {
        result.status = Status::NotAFile;
        result.error = path.string() + " " + opened.reason;
        messages.showMessage(result.error, caption);
        image.ready = false;
        return result;
    }
    if (!opened) return fail(Status::CannotOpen, opened.error);
    File file = std::move(opened.file);

    long long length = fileLength(file.get());
    if (length < 0) return fail(Status::ReadError, errno != 0 ? errno : EIO);
    // A longer file is not refused: what lies past the cap is ignored, and the checks below use
    // the capped length.
    length = std::min<long long>(length, kZT8InteractiveCapBytes);
    if (length <= static_cast<long long>(kZT8HeaderBytes)) {
        result.status = Status::TooShort;
        return result;
    }

    std::uint8_t header[kZT8HeaderBytes];
    if (std::fread(header, 1, sizeof header, file.get()) != sizeof header) {
        return fail(Status::ReadError, readFailure(file.get()));
    }
    if (!ZT8HeaderNamesChip(header, sizeof header, image.chipName)) {
        result.status = Status::NotForChip;
        return result;
    }
    // The header names the chip, so the file is meant for it: one shorter
    // than the chip's full file lost its end on the way.
    if (const std::size_t full = ZT8FileBytes(ChipIdByName(image.chipName)); static_cast<std::size_t>(length) < full) {
        result.status = Status::CutShort;
        result.fileBytes = static_cast<std::size_t>(length);
        result.fullBytes = full;
        char text[160];
        std::snprintf(text, sizeof text, kZT8CutShortMessage, image.chipName.c_str(), full, result.fileBytes);
        messages.showMessage(text, caption);
        return result;
    }

    const auto dataBytes = static_cast<std::size_t>(length) - kZT8HeaderBytes;
    // The header read left the position at the first data byte, so no seek is needed.
    if (std::fread(image.data(), 1, dataBytes, file.get()) != dataBytes) {
        return fail(Status::ReadError, readFailure(file.get()));
    }
    file.reset();

    // Covers only the bytes just read; the rest of the image keeps its former content.
    image.checksum = ByteChecksum(image.data(), dataBytes);
    image.zt8DataBytes = dataBytes;
    image.chipId = ChipIdByName(image.chipName);
    image.ready = true;
    result.status = Status::Loaded;
    result.dataBytes = dataBytes;
    return result;
}

}  // namespace isp
