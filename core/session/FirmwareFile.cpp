#include "core/session/FirmwareFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <sys/stat.h>

#include "core/chips/ChipTable.h"
#include "core/engine/procedures/Procedures.h"
#include "core/image/BinLoader.h"
#include "core/image/FirmwareContent.h"
#include "core/image/FirmwareImage.h"
#include "core/image/HexLoader.h"
#include "core/image/ImageMessages.h"
#include "core/base/Text.h"
#include "core/image/ZT8Reader.h"
#include "core/session/Inputs.h"

namespace isp::session {

namespace {

// The told flag keeps its default here, so the message built from `file` and `why` still has to be
// shown by whoever receives the error.
std::unexpected<StepError> refused(const std::string& file, ErrorCode code, std::string why) {
    return stopAt(Step::Firmware, Error{code, file + ": " + why});
}

// The final `true` marks the error as already shown by the reader; the text is still kept, for
// instance for comparing the stops of several units.
std::unexpected<StepError> told(const std::string& file, ErrorCode code, std::string shown) {
    return stopAt(Step::Firmware, Error{code, file + ": " + shown}, true);
}

// The file's length and what its first bytes hold; the system's reason
// when it cannot be read.
Result<std::pair<FirmwareContent, std::uint64_t>> probeContent(const std::string& file) {
    // Maps an errno value to an error code and a message. Values not listed become Io, and a
    // directory gets its own wording instead of the system's text.
    auto cannot = [&](int err) {
        const ErrorCode code = err == ENOENT || err == ENOTDIR ? ErrorCode::NotFound
                               : err == EACCES || err == EPERM ? ErrorCode::PermissionDenied
                               : err == EISDIR                 ? ErrorCode::InvalidInput
                                                               : ErrorCode::Io;
        if (err == EISDIR) return fail(code, file + " is a directory");
        return fail(code, file + ": " + std::strerror(err));
    };
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return cannot(errno);
    // Checked before opening because fopen in read mode can succeed on a directory, and the fault
    // would then show up only at the read.
    if (S_ISDIR(st.st_mode)) return cannot(EISDIR);
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return cannot(errno);
    std::vector<std::uint8_t> start(kFirmwareContentProbeBytes);
    const std::size_t got = std::fread(start.data(), 1, start.size(), f);
    const bool readFailed = std::ferror(f) != 0;
    // Saved before fclose, which may overwrite errno. If the stream reports an error but errno is
    // 0, EIO stands in for it below.
    const int readErrno = errno;
    std::fclose(f);
    if (readFailed) return cannot(readErrno != 0 ? readErrno : EIO);
    // A file shorter than the probe leaves the tail of the buffer as zeros; cutting it to `got`
    // keeps those zeros from being classified as content.
    start.resize(got);
    // A special file (a pipe, a device) has no length to speak of: what was read is all we know.
    const std::uint64_t length = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : got;
    return std::make_pair(classifyFirmwareContent(start, length), length);
}

// Writes the whole image to `out` through a temporary file in the same
// folder, so `out` is either the complete image or untouched.
Status dumpImage(const FirmwareImage& image, const std::filesystem::path& out) {
    auto cannot = [&](std::string reason) { return fail(ErrorCode::Io, "cannot write " + out.string() + ": " + reason); };
    std::filesystem::path tmp = out;
    // The temporary name sits beside `out`, so the later rename stays within one folder. The
    // random suffix, 0 to 16777215, keeps two dumps to the same target from normally sharing a
    // temporary file.
    tmp += ".tmp" + std::to_string(std::random_device{}() & 0xFFFFFF);
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return cannot(std::strerror(errno));
    const bool written = std::fwrite(image.data(), 1, FirmwareImage::kSize, f) == FirmwareImage::kSize;
    const int writeErrno = errno;
    // fwrite may leave data in the stream's buffer, so a full disk can surface only when fclose
    // flushes it. Both results must be good before the rename.
    const bool closed = std::fclose(f) == 0;
    std::error_code ec;
    if (!written || !closed) {
        // If the write was complete, the failure came from fclose and errno is still its own;
        // otherwise the value saved before fclose is the right one.
        const int err = written ? errno : writeErrno;
        std::filesystem::remove(tmp, ec);
        return cannot(std::strerror(err));
    }
    // Replaces an existing `out` in one step. Until this line `out` has not been touched, so the
    // earlier failures only have the temporary file to remove.
    std::filesystem::rename(tmp, out, ec);
    if (ec) {
        // A second error code, so that a failed removal does not replace the rename's reason in
        // `ec`.
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
        return cannot(ec.message());
    }
    return {};
}

}  // namespace

const char* firmwareTypeName(FirmwareType type) {
    switch (type) {
        case FirmwareType::Hex: return "HEX";
        case FirmwareType::Bin: return "BIN";
        case FirmwareType::ZT8: return "ZT8";
    }
    return "?";
}

// Probes the content first, then follows one of two paths: a given type name is checked against
// content and chip, and without one the type is derived from both. The chip must be a known model,
// since the name lookup has no failure path here.
StepResult<FirmwareType> firmwareFileType(std::string_view chip, std::string_view typeName, const std::string& file) {
    const int kind = initialChipRow(ChipIdByName(chip)).image_kind;
    const Result<std::pair<FirmwareContent, std::uint64_t>> probed = probeContent(file);
    if (!probed) return stopAt(Step::Firmware, probed.error());
    const FirmwareContent content = probed->first;
    // Comes before the type name is looked at, so naming a type, even "bin", cannot get such a
    // file loaded as raw bytes.
    if (content == FirmwareContent::Elf || content == FirmwareContent::SRecord) {
        return refused(file, ErrorCode::BadFormat,
                       std::string(content == FirmwareContent::Elf ? "this is an " : "this is a ") +
                           firmwareContentName(content) +
                           " file, not a firmware image; convert it to Intel HEX first: " +
                           conversionCommand(content, file, "out.hex"));
    }
    auto wrongType = [&](std::string text) { return stopAt(Step::FirmwareType, Error{ErrorCode::InvalidInput, std::move(text)}); };

    FirmwareType type = FirmwareType::Bin;
    if (!typeName.empty()) {
        const std::string name = toLowerAscii(typeName);
        // Names other than "zt8" and "hex" end up as Bin without complaint, so the spelling has to
        // be checked by the caller.
        type = name == "zt8" ? FirmwareType::ZT8 : name == "hex" ? FirmwareType::Hex : FirmwareType::Bin;
        if (content == FirmwareContent::IntelHex && type != FirmwareType::Hex) {
            return wrongType("type " + std::string(typeName) + " does not fit " + file +
                             ": it holds Intel HEX text (give --type hex, or no --type)");
        }
        // The two tests must agree. "hex" for a chip of image kind 0 gives false != true and is
        // refused; "zt8" for that chip gives true != true and passes.
        if ((type == FirmwareType::ZT8) != (kind == kImageWords16)) {
            return wrongType("type " + std::string(typeName) + " does not fit " + std::string(chip) + " (image kind " +
                             std::to_string(kind) +
                             "): chips of image kind 0 take ZT8 files, the others HEX or BIN files");
        }
        return type;
    }
    // From here on no type name was given. For these chips content that is not recognised still
    // counts as ZT8, which leaves the verdict to the ZT8 reader.
    if (kind == kImageWords16) {
        if (content == FirmwareContent::IntelHex) {
            return wrongType(file + " holds Intel HEX text, but " + std::string(chip) +
                             " (image kind 0) takes ZT8 files");
        }
        return FirmwareType::ZT8;
    }
    if (content == FirmwareContent::ZT8) {
        return wrongType(file + " is a ZT8 file (its header names a model), but " + std::string(chip) +
                         " takes HEX or BIN files");
    }
    // A ".hex" name with other content still goes to the HEX reader, so a damaged HEX file is
    // reported instead of being stored as raw bytes.
    if (content == FirmwareContent::IntelHex || endsWithNoCase(file, ".hex")) return FirmwareType::Hex;
    return FirmwareType::Bin;
}

StepResult<LoadedFirmware> loadFirmwareFile(FirmwareImage& image, std::string_view chip, FirmwareType type,
                                            const std::string& file, MessageSink& messages) {
    image.setChip(chip);
    LoadedFirmware loaded;
    loaded.type = type;

    if (type == FirmwareType::ZT8) {
        const ZT8LoadResult r = LoadZT8Interactive(image, file, messages);
        using S = ZT8LoadResult::Status;
        switch (r.status) {
            case S::Loaded: break;
            case S::NotForChip:
                return refused(file, ErrorCode::BadFormat, "the ZT8 header does not name " + std::string(chip));
            case S::TooShort:
                return refused(file, ErrorCode::BadFormat, "a ZT8 file must be longer than its 256-byte header");
            case S::CutShort: {
                char text[160];
                std::snprintf(text, sizeof text, kZT8CutShortMessage, std::string(chip).c_str(), r.fullBytes,
                              r.fileBytes);
                return told(file, ErrorCode::BadFormat, text);
            }
            case S::CannotOpen: return told(file, ErrorCode::NotFound, r.error);
            case S::NotAFile: return told(file, ErrorCode::InvalidInput, r.error);
            case S::ReadError: return told(file, ErrorCode::Io, r.error);
        }
        loaded.bytes = r.dataBytes;
        return loaded;
    }

    if (type == FirmwareType::Hex) {
        const HexLoadResult r = ReadHexFile(image, file, messages);
        using S = HexLoadResult::Status;
        switch (r.status) {
            case S::Loaded: break;
            case S::CannotOpen: return refused(file, ErrorCode::NotFound, "cannot open the file");
            case S::NotAFile: return refused(file, ErrorCode::InvalidInput, "not a regular file");
            case S::ReadError: return refused(file, ErrorCode::Io, "read error");
            case S::OutOfRange: {
                char text[128];
                std::snprintf(text, sizeof text, "line %d: data at 0x%llX reaches past the 1 MiB image", r.lineNumber,
                              static_cast<unsigned long long>(r.faultAddress));
                return refused(file, ErrorCode::BadFormat, text);
            }
            case S::NoData: return refused(file, ErrorCode::BadFormat, "no data record in the file");
            case S::OutsideChip:
                return refused(file, ErrorCode::BadFormat, outsideChipMessage(r.outside, image.chipId, chip));
            case S::CutShort:
                return told(file, ErrorCode::BadFormat, "cut short: no end record after line " + std::to_string(r.lineNumber));
            case S::ChecksumFault:
                return told(file, ErrorCode::BadFormat, "bad checksum on line " + std::to_string(r.lineNumber));
            case S::ShortRecord:
                return told(file, ErrorCode::BadFormat, "record cut short on line " + std::to_string(r.lineNumber));
            case S::DataAfterEnd: return told(file, ErrorCode::BadFormat, "data after the end record");
        }
        loaded.bytes = r.storedBytes;
    } else {
        const BinLoadResult r = ReadBinFile(image, file);
        using S = BinLoadResult::Status;
        switch (r.status) {
            case S::Loaded: break;
            case S::CannotOpen: return refused(file, ErrorCode::NotFound, "cannot open the file");
            case S::NotAFile: return refused(file, ErrorCode::InvalidInput, "not a regular file");
            case S::Empty: return refused(file, ErrorCode::BadFormat, "the file is empty");
            case S::TooLong: return refused(file, ErrorCode::BadFormat, "the file is longer than the 1 MiB image");
            case S::ReadError: return refused(file, ErrorCode::Io, "read error");
            case S::OutsideChip:
                return refused(file, ErrorCode::BadFormat, outsideChipMessage(r.outside, image.chipId, chip));
        }
        loaded.bytes = r.length;
    }
    image.checksum = image.ImageChecksum(image.chipId);
    image.ready = true;
    return loaded;
}

StepResult<FirmwareFileInfo> InspectFirmwareFile(std::string_view chip, std::string_view typeName,
                                                 const std::string& file, const std::filesystem::path& dumpPath,
                                                 MessageSink& messages) {
    const Result<int> row = chipRowOf(chip);
    if (!row) return stopAt(Step::Chip, row.error());
    const StepResult<FirmwareType> type = firmwareFileType(chip, typeName, file);
    if (!type) return std::unexpected(type.error());

    // The image is 1 MiB: keep it off the stack.
    auto image = std::make_unique<FirmwareImage>();
    const StepResult<LoadedFirmware> loaded = loadFirmwareFile(*image, chip, *type, file, messages);
    if (!loaded) return std::unexpected(loaded.error());
    if (!dumpPath.empty()) {
        if (Status dumped = dumpImage(*image, dumpPath); !dumped) return stopAt(Step::Dump, dumped.error());
    }

    FirmwareFileInfo info;
    info.file = file;
    info.chip = std::string(chip);
    info.row = image->chipId;
    info.imageKind = initialChipRow(*row).image_kind;
    info.type = *type;
    info.loadedBytes = loaded->bytes;
    info.checksum = image->checksum;
    info.checksumBytes = image->ChecksumLength(image->chipId);
    if (*type != FirmwareType::ZT8) info.fill = FirmwareImage::FillValue(image->chipId);
    const ISP_ChipInfo& chipRow = initialChipRow(*row);
    if (procedureForKind(chipRow.procedure_kind) == runEightByteEntryProcedure) {
        const std::size_t at = chipParams()[static_cast<std::size_t>(chipRow.base_param_index)].stampOffset();
        info.stampOffset = at;
        std::copy_n(image->data() + at, info.stamp.size(), info.stamp.begin());
        info.stampRefused = !eightByteEntryStampCanPass(*row, image->bytes());
        info.chipVersion = {chipRow.version0, chipRow.version1};
    }
    return info;
}

}  // namespace isp::session
