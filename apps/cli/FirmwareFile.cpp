/*
 * Chooses the reader for a firmware file and fills an image from it. firmwareFileType settles the
 * type from the chip's image kind, the option and the file name; loadFirmwareFile then runs the
 * matching reader and turns its status into a message. Both return nullopt on refusal, after the
 * reason has gone to stderr. Messages the readers raise themselves arrive through
 * StderrMessageSink.
 */
#include "apps/cli/FirmwareFile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/chips/ChipTable.h"
#include "core/image/BinLoader.h"
#include "core/image/FirmwareImage.h"
#include "core/image/HexLoader.h"
#include "core/image/ZT8Reader.h"

namespace isp::cli {

namespace {

void printErr(const std::string& text) { std::fprintf(stderr, "isptool-cli: %s\n", text.c_str()); }

bool endsWithIgnoringCase(const std::string& text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    // The length check above keeps this subtraction from going before the start of the text. The
    // casts are needed because tolower is undefined for negative char values.
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

}  // namespace

const char* fileTypeName(FileType type) {
    switch (type) {
        case FileType::Hex: return "HEX";
        case FileType::Bin: return "BIN";
        case FileType::ZT8: return "ZT8";
    }
    return "?";
}

// The caption is dropped; only the text is printed.
void StderrMessageSink::showMessage(std::string_view text, std::string_view) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

// Never waits for input, so a reader's question cannot block a script. The answer is printed along
// with the question to show why the load went the way it did.
bool StderrMessageSink::askYesNo(std::string_view text, std::string_view) {
    std::fprintf(stderr, "%.*s (answered No)\n", static_cast<int>(text.size()), text.data());
    return false;
}

std::optional<FileType> firmwareFileType(const std::string& chip, const std::string& typeOption,
                                         const std::string& file) {
    const int kind = initialChipRow(ChipIdByName(chip)).image_kind;
    if (typeOption.empty()) {
        // The chip alone decides here: a kImageWords16 chip takes ZT8 whatever the file is called.
        if (kind == kImageWords16) return FileType::ZT8;
        if (endsWithIgnoringCase(file, ".hex")) return FileType::Hex;
        if (endsWithIgnoringCase(file, ".bin")) return FileType::Bin;
        printErr("cannot tell the type of " + file + " from its name: give --type hex or --type bin");
        return std::nullopt;
    }
    std::string name = typeOption;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    // The name is already in lower case, so "HEX" and "hex" match alike. Any word other than zt8
    // and hex is taken as Bin.
    const FileType type = name == "zt8" ? FileType::ZT8 : name == "hex" ? FileType::Hex : FileType::Bin;
    // Refuses when exactly one side is about ZT8. For a kImageWords16 chip, "hex" compares false
    // with true and is refused; for another chip, "bin" compares false with false and passes.
    if ((type == FileType::ZT8) != (kind == kImageWords16)) {
        printErr("--type " + typeOption + " does not fit " + chip + " (image kind " + std::to_string(kind) +
                 "): chips of image kind 0 take ZT8 files, the others HEX or BIN files");
        return std::nullopt;
    }
    return type;
}

std::optional<std::uint64_t> loadFirmwareFile(FirmwareImage& image, const std::string& chip, FileType type,
                                              const std::string& file) {
    // The chip is set before any reader runs, and the checksum at the end uses image.chipId. It
    // stays set even when the file is then refused.
    image.setChip(chip);
    StderrMessageSink messages;
    const std::string prefix = file + ": ";

    if (type == FileType::ZT8) {
        // This branch returns on its own and does not reach the checksum and ready lines at the
        // end, which serve HEX and BIN only. Just two statuses get words here; the others return
        // nullopt with no line added.
        const ZT8LoadResult r = LoadZT8Interactive(image, file, messages);
        using S = ZT8LoadResult::Status;
        if (r.status == S::NotForChip) printErr(prefix + "the ZT8 header does not name " + chip);
        if (r.status == S::TooShort) printErr(prefix + "a ZT8 file must be longer than its 256-byte header");
        if (!r) return std::nullopt;
        return r.dataBytes;
    }

    std::uint64_t stored = 0;
    if (type == FileType::Hex) {
        const HexLoadResult r = ReadHexFile(image, file, messages);
        using S = HexLoadResult::Status;
        switch (r.status) {
            case S::CannotOpen: printErr(prefix + "cannot open the file"); break;
            case S::ReadError: printErr(prefix + "read error"); break;
            case S::OutOfRange: {
                char text[128];
                // The cast matches the argument to %llX whatever integer type faultAddress has.
                std::snprintf(text, sizeof text, "line %d: data at 0x%llX reaches past the 1 MiB image",
                              r.lineNumber, static_cast<unsigned long long>(r.faultAddress));
                printErr(prefix + text);
                break;
            }
            case S::NoData: printErr(prefix + "no data record in the file"); break;
            default: break;  // the reader has shown its own message, or all is well
        }
        if (!r) return std::nullopt;
        stored = r.storedBytes;
    } else {
        const BinLoadResult r = ReadBinFile(image, file);
        using S = BinLoadResult::Status;
        switch (r.status) {
            case S::CannotOpen: printErr(prefix + "cannot open the file"); break;
            case S::Empty: printErr(prefix + "the file is empty"); break;
            case S::TooLong: printErr(prefix + "the file is longer than the 1 MiB image"); break;
            case S::ReadError: printErr(prefix + "read error"); break;
            case S::Loaded: break;
        }
        if (!r) return std::nullopt;
        stored = r.length;
    }
    // Reached only after a successful read, since each refusal returns earlier. The checksum is
    // computed over the filled image before ready is set.
    image.checksum = image.ImageChecksum(image.chipId);
    image.ready = true;
    return stored;
}

}  // namespace isp::cli
