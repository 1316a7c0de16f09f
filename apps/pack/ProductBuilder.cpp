/*
 * Turns a product folder's settings into a list of embedded items and appends that list to a copy
 * of an ELF program. readFolder fills a ProductDescription, buildItems validates it and produces
 * the items, and writeProgram serializes them behind the program's own bytes. When a settings
 * folder is named, buildItems first runs checkSettingsFolder and calls zipSettingsFolder only if
 * that reported no errors. Failures travel back as Status or Result values with a complete
 * message, while hints collect in a notes list owned by the caller. The methods share no state
 * beyond their arguments.
 */
#include "apps/pack/ProductBuilder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "core/chips/ChipTable.h"
#include "core/chips/ImageUse.h"
#include "core/engine/procedures/Procedures.h"
#include "core/base/HexDigits.h"
#include "core/base/MessageSink.h"
#include "core/image/BinLoader.h"
#include "core/image/Checksum.h"
#include "core/image/FirmwareContent.h"
#include "core/image/FirmwareImage.h"
#include "core/image/HexLoader.h"
#include "core/image/ImageMessages.h"
#include "core/image/ZT8Reader.h"
#include "core/files/CUnzipper.h"
#include "core/product/EmbeddedPackage.h"
#include "core/files/FileLookup.h"
#include "core/product/FirmwareSelection.h"
#include "core/files/IniFile.h"
#include "core/files/TextEncoding.h"
#include "core/product/UiSettings.h"
#include "core/files/ZipWriter.h"

namespace isp::config {

namespace fs = std::filesystem;

namespace {

// Bounds the sum of the uncompressed file sizes, not the size of the archive. A folder of exactly
// 67108864 bytes still passes, since the test is "greater than".
constexpr std::uint64_t kMaxSettingsBytes = 64ull * 1024 * 1024;

// "0x5ea1" / "5EA1" / "1" -> "5EA1" / "0001"; empty when not 1..4 hex digits.
std::string normaliseId(std::string_view text) {
    // An empty result is the only failure signal, so callers must test for it before using the
    // text.
    const auto value = hex::parse(text, 4);
    if (!value) return {};
    std::string out;
    // Shifts of 12, 8, 4 and 0 give four digits, leading zeros included. The shifted value keeps
    // its higher digits: for 0x5EA1 the second pass hands over 0x5E, so the output relies on
    // upperDigit looking at the low four bits alone.
    for (int shift = 12; shift >= 0; shift -= 4) out += hex::upperDigit(static_cast<unsigned>(*value >> shift));
    return out;
}

// Puts the reader's messages on one line, separated by "; ". No entries give an empty string, so
// callers check the sink first and use hexStatusText or leave the detail out.
std::string joinMessages(const RecordingMessageSink& sink) {
    std::string out;
    for (const auto& e : sink.entries) out += (out.empty() ? "" : "; ") + e.text;
    return out;
}

// Each phrase continues a sentence whose subject is the file, as in "The firmware 'a.hex' holds no
// data" or "it holds no data". A new phrase has to fit both uses.
const char* hexStatusText(HexLoadResult::Status s) {
    switch (s) {
        case HexLoadResult::Status::Loaded:
            return "loaded";
        case HexLoadResult::Status::CannotOpen:
            return "cannot be opened";
        case HexLoadResult::Status::NotAFile:
            return "is not a regular file";
        case HexLoadResult::Status::ReadError:
            return "cannot be read";
        case HexLoadResult::Status::ChecksumFault:
            return "has a record checksum fault";
        case HexLoadResult::Status::DataAfterEnd:
            return "has data after its end record";
        case HexLoadResult::Status::OutOfRange:
            return "has data past the 1 MiB image";
        case HexLoadResult::Status::NoData:
            return "holds no data";
        case HexLoadResult::Status::CutShort:
            return "is cut short (no end record)";
        case HexLoadResult::Status::ShortRecord:
            return "has a record cut short";
        case HexLoadResult::Status::OutsideChip:
            return "has data where the chip takes none";
    }
    // Reached only by a status with no case above. The switch has no default, so a compiler can
    // warn when an enumerator is added without a text.
    return "is not usable";
}

// Picks the first usable source: the caller's time, then SOURCE_DATE_EPOCH, then the clock. Zero
// means "not given" and can't be asked for as a real build time.
std::time_t resolveBuildTime(std::time_t given) {
    if (given != 0) return given;
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        char* end = nullptr;
        const long long v = std::strtoll(epoch, &end, 10);
        // The whole variable must be one positive number: "1700000000" is taken, while
        // "1700000000s", "0" and an empty value fall through to the clock.
        if (end && *end == '\0' && v > 0) return static_cast<std::time_t>(v);
    }
    return std::time(nullptr);
}

}  // namespace

// Collects the values in a local description and moves it to `out` only at the end, so a refused
// file leaves the caller's object as it was. IDs and password are copied unchecked here;
// buildItems validates them.
Status ProductDescription::readFolder(const fs::path& folder, ProductDescription& out) {
    const auto file = findPathIgnoreCase(folder, ProductBuilder::kProductFile);
    if (!file) return fail(ErrorCode::NotFound, "No " + std::string(ProductBuilder::kProductFile) + " in '" + folder.string() + "'");
    const isp::Result<IniFile> loaded = IniFile::load(*file);
    if (!loaded) return std::unexpected(loaded.error());
    const IniFile& ini = *loaded;
    const char* k = "Product";
    auto value = [&](const char* key) { return ini.rawValue(k, key); };
    ProductDescription p;
    // An absolute path in the file replaces `folder` altogether, because that is how the path
    // operator / treats an absolute right-hand side.
    if (auto v = value("Firmware"); v && !v->empty()) p.firmware = folder / toSlashes(*v);
    if (auto v = value("Chip")) p.chip = *v;
    // An empty value counts as absent here and for the PID and password below, so the defaults
    // from ProductDescription stay in place.
    if (auto v = value("VID"); v && !v->empty()) p.vid = *v;
    if (auto v = value("PID"); v && !v->empty()) p.pid = *v;
    if (auto v = value("Password"); v && !v->empty()) p.password = *v;
    if (auto v = value("CodeSecurity"); v && !v->empty()) {
        // Exactly one character is accepted, so "03" is refused although its number would be in
        // range. The subtraction below depends on this check: '2' - '0' gives 2.
        if (v->size() != 1 || (*v)[0] < '0' || (*v)[0] > '3') {
            return fail(ErrorCode::InvalidInput, "CodeSecurity '" + *v + "' in '" + file->string() + "' is not 0, 1, 2 or 3");
        }
        p.codeSecurity = (*v)[0] - '0';
    }
    // An empty name needs no special case: buildItems reads it as "use the firmware's file name".
    if (auto v = value("FirmwareName")) p.firmwareName = *v;
    if (auto v = value("Settings"); v && !v->empty()) p.settingsFolder = folder / toSlashes(*v);
    if (p.firmware.empty()) return fail(ErrorCode::InvalidInput, "'" + file->string() + "' names no Firmware");
    if (p.chip.empty()) return fail(ErrorCode::InvalidInput, "'" + file->string() + "' names no Chip");
    out = std::move(p);
    return {};
}

// Appends to both lists and goes on after a bad entry, so one run reports the problems of the
// whole folder. It returns no status; the caller decides by looking at whether `errors` is empty.
void ProductBuilder::checkSettingsFolder(const fs::path& folder, std::vector<std::string>& errors,
                                         std::vector<std::string>& notes) {
    const auto file = findPathIgnoreCase(folder, UiSettings::kFileName);
    if (!file) {
        notes.push_back("The settings folder has no UISettings.ini: the updater keeps its built-in look and texts");
        return;
    }
    const IniFile ini = IniFile::load(*file).value_or(IniFile());
    // Lookup ignores letter case and starts below FWFiles. The test for an empty name matters, as
    // the path would otherwise be the FWFiles folder itself, which may well exist.
    auto firmwareExists = [&](const std::string& name) {
        return !name.empty() && findPathIgnoreCase(folder, "FWFiles/" + toSlashes(name)).has_value();
    };
    // Entries of another type are treated as loading no file, so their firmware name is never
    // looked up and yields a note at most.
    auto loadsSomething = [](const std::string& type) { return equalsNoCase(type, "HEX") || equalsNoCase(type, "ZT8"); };

    // The count from the file is capped at what the selection can hold, so a huge number can't
    // make the loop run on. Zero or a negative count skips it.
    const int special = std::min(ini.getInt("SpecialPID", "Count"), FirmwareSelection::kMaxEntries);
    for (int i = 0; i < special; ++i) {
        const std::string s = "SpecialPID" + std::to_string(i);
        const std::string chip = ini.getString(s, "ChipName");
        const std::string name = ini.getString(s, "FWName");
        const std::string type = ini.getString(s, "FWType");
        const int security = ini.getInt(s, "CodeSecurity");
        // Doesn't leave the iteration, so the security level, IDs and firmware name of the same
        // entry are still checked.
        if (!findChipByName(chip)) errors.push_back(s + ": unknown chip model '" + chip + "'");
        if (security < 0 || security > 2) {
            errors.push_back(s + ": CodeSecurity " + std::to_string(security) +
                             " is outside 0..2, so the updater would drop the entry");
        }
        // Warns about IDs that look hexadecimal but lack the prefix: "5EA1" contains letters and
        // gets a note, "0x5EA1" is skipped. "9413" passes silently, since nothing in it shows
        // which base was meant.
        for (const char* key : {"VID", "PID"}) {
            const std::string text = ini.getString(s, key);
            if (text.rfind("0x", 0) != 0 && text.rfind("0X", 0) != 0 &&
                std::any_of(text.begin(), text.end(), [](char c) { return hex::digitValue(c) >= 10; })) {
                notes.push_back(s + ": " + key + " '" + text + "' is read as the decimal number " +
                                std::to_string(ParseProfileInt(text)) + "; write 0x" + text + " for hexadecimal");
            }
        }
        if (!loadsSomething(type)) {
            if (!name.empty()) notes.push_back(s + ": FWType '" + type + "' loads nothing; FWName '" + name + "' is not used");
            continue;
        }
        if (!firmwareExists(name)) {
            errors.push_back(s + ": firmware 'FWFiles/" + name + "' is missing");
            continue;
        }
        // The unknown chip is already among the errors, and a trial load without a known chip
        // would say nothing useful about the file.
        if (!findChipByName(chip)) continue;
        // Load it as the updater will, so a broken file is found now.
        FirmwareImage scratch;
        // The image gets its chip before the read, as buildItems does too; the chip's id in
        // `scratch` is also what the message for out-of-chip data is built from.
        scratch.setChip(chip);
        RecordingMessageSink sink;
        const fs::path path = *findPathIgnoreCase(folder, "FWFiles/" + toSlashes(name));
        bool loaded = true;
        std::string why;
        if (equalsNoCase(type, "HEX")) {
            const HexLoadResult read = ReadHexFile(scratch, path, sink);
            loaded = static_cast<bool>(read);
            // This status carries the place of the offending data in `read.outside`, so it gets
            // its own message. Other failures use the reader's recorded messages, or the status
            // phrase when there are none.
            if (read.status == HexLoadResult::Status::OutsideChip) {
                why = outsideChipMessage(read.outside, scratch.chipId, chip);
            } else if (!loaded) {
                why = sink.entries.empty() ? "it " + std::string(hexStatusText(read.status)) : joinMessages(sink);
            }
        } else if (const ZT8DataResult read = ReadZT8Data(scratch, path); !read) {
            loaded = false;
            why = read.reason;
        }
        if (!loaded) errors.push_back(s + ": firmware 'FWFiles/" + name + "' does not load: " + why);
    }
    // These entries are checked for the presence of their file only. No chip name is read from
    // them, so there is no trial load as in the list above.
    const int versions = std::min(ini.getInt("ProgramByDeviceVersionInfo", "Count"), FirmwareSelection::kMaxEntries);
    for (int i = 0; i < versions; ++i) {
        const std::string s = "DeviceVersion" + std::to_string(i);
        const std::string name = ini.getString(s, "FWName");
        const std::string type = ini.getString(s, "FWType");
        if (!loadsSomething(type)) {
            if (!name.empty()) notes.push_back(s + ": FWType '" + type + "' loads nothing; FWName '" + name + "' is not used");
            continue;
        }
        if (!firmwareExists(name)) errors.push_back(s + ": firmware 'FWFiles/" + name + "' is missing");
    }
}

// Builds the archive in a private scratch folder, reads it back into memory and removes the
// folder. `zip` is assigned only after all of that succeeded. An `entryTime` of 0 gives each entry
// its file's own modification time; another value goes on every entry.
Status ProductBuilder::zipSettingsFolder(const fs::path& folder, std::time_t entryTime,
                                             std::vector<std::uint8_t>& zip, std::vector<std::string>* notes) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return fail(ErrorCode::InvalidInput, "The settings folder '" + folder.string() + "' does not exist");
    std::vector<fs::path> files;
    std::uint64_t total = 0;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Links are looked at themselves, not followed, so a symbolic link is refused below even
        // when it points to a regular file or a folder. This keeps content from outside the folder
        // out of the archive.
        const fs::file_status st = it->symlink_status(ec);
        // Folders get no entry of their own. The iterator still descends into them, and their
        // names survive in the paths of the files; an empty subfolder leaves no trace.
        if (fs::is_directory(st)) continue;
        if (!fs::is_regular_file(st)) {
            return fail(ErrorCode::InvalidInput, "'" + it->path().string() + "' in the settings folder is not a plain file");
        }
        total += it->file_size(ec);
        files.push_back(it->path());
    }
    if (ec) return fail(ErrorCode::InvalidInput, "Cannot list the settings folder '" + folder.string() + "': " + ec.message());
    if (files.empty()) return fail(ErrorCode::InvalidInput, "The settings folder '" + folder.string() + "' is empty");
    // Tested on the listed sizes before any file is read into memory or the scratch folder is
    // made.
    if (total > kMaxSettingsBytes) return fail(ErrorCode::InvalidInput, "The settings folder holds more than 64 MiB");
    std::sort(files.begin(), files.end());  // the same archive for the same folder

    // mkdtemp overwrites the X characters in place, so this must be a writable string, and it
    // names the real folder only after the call.
    std::string scratch = (SettingsPackage::defaultTempRoot() / "isptool-pack-XXXXXX").string();
    if (!::mkdtemp(scratch.data())) return std::unexpected(errnoError("Cannot create a folder in", SettingsPackage::defaultTempRoot(), errno));
    const fs::path archive = fs::path(scratch) / "settings.zip";
    Status status;
    {
        // The inner scope ends the writer's life before the archive is read back and its folder
        // removed.
        ZipWriter writer(archive);
        for (const fs::path& file : files) {
            std::string bytes;
            status = readWholeFile(file, bytes);
            // Leaves the loop instead of returning, so that control still reaches the removal of
            // the scratch folder. The same holds for a failed add.
            if (!status) break;
            std::time_t when = entryTime;
            if (when == 0) {
                struct stat st {};
                // If the file can't be examined, the current time stands in for it; a missing
                // timestamp alone doesn't fail the package.
                when = ::stat(file.c_str(), &st) == 0 ? st.st_mtime : std::time(nullptr);
            }
            // For the file FWFiles/a.hex below the folder the entry is "Settings/FWFiles/a.hex".
            // generic_string gives forward slashes, the separator ZIP entry names use.
            const std::string name = "Settings/" + fs::relative(file, folder).generic_string();
            status = writer.add(name, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, when);
            if (!status) break;
        }
        // Closing can fail as well, so its result is kept rather than left to the destructor.
        // After an earlier failure it is skipped, which preserves the first error.
        if (status) status = writer.close();
    }
    std::string bytes;
    if (status) status = readWholeFile(archive, bytes);
    (void)RemoveTreeNoFollow(scratch);  // a leftover scratch folder does not spoil the package
    if (!status) return status;
    zip.assign(bytes.begin(), bytes.end());
    if (notes) notes->push_back("Settings package: " + std::to_string(files.size()) + " files, " +
                                std::to_string(zip.size()) + " bytes");
    return {};
}

// Works from the costliest question to the simplest: chip and firmware first, then IDs, password,
// security level and name, and the settings folder last. The items are put together only after
// every check, so a refusal never hands out a partial list.
isp::Result<ProductBuilder::Built> ProductBuilder::buildItems(const ProductDescription& product,
                                                              std::vector<std::string>& notes) {
    Built r;
    auto refuse = [](std::string text) { return fail(ErrorCode::InvalidInput, std::move(text)); };
    const auto chipId = findChipByName(product.chip);
    if (!chipId) return refuse("Unknown chip model '" + product.chip + "' (isptool-cli chips lists them)");
    const ISP_ChipInfo& row = initialChipRow(*chipId);
    // The image kind steers the rest of the method: which size limit applies, whether a ZT8 file
    // is allowed, whether length must match exactly, and which checksum is used.
    const int kind = row.image_kind;
    const auto imageSize = static_cast<std::size_t>(chipParams()[row.base_param_index].image_size_bytes);
    // The bytes of the image the updater embeds: a ZT8 file's data part, or
    // everything the chip's procedure reads of a HEX or BIN image (on the
    // byte-addressed chip that runs past its flash to the version stamp).
    const std::size_t limit =
        kind == kImageWords16 ? imageSize - kZT8HeaderBytes : std::max(imageSize, ImageUse::ofRow(*chipId).end());

    // The firmware, read as the updater's own readers read it. What it holds
    // is refused as the command-line updater refuses it (BadFormat).
    auto refuseFile = [](std::string text) { return fail(ErrorCode::BadFormat, std::move(text)); };
    // "The firmware 'FILE' has data ...": the readers' words with the file named.
    auto outsideChip = [&](const FirmwareImage::DataOutsideUse& outside) {
        // Cuts these 12 characters off the message and puts them back with the file name after
        // them: "The firmware has data" becomes "The firmware 'a.hex' has data". It works only
        // while outsideChipMessage starts with exactly this wording.
        constexpr std::string_view lead = "The firmware";
        const std::string text = outsideChipMessage(outside, *chipId, product.chip);
        return "The firmware '" + product.firmware.string() + "'" + text.substr(lead.size());
    };
    FirmwareImage image;
    image.setChip(product.chip);
    const std::string ext = toLowerAscii(product.firmware.extension().string());
    const std::string fw = "'" + product.firmware.string() + "'";
    // HEX and BIN firmware keep this full length, so the part the file doesn't cover goes into the
    // item as the image's fill. Only the ZT8 branch replaces it.
    std::size_t itemBytes = limit;
    // What the file holds, before any reader: a missing file is an input
    // fault, and an ELF or S-record file (or HEX text named .bin) is never
    // packed as raw bytes.
    {
        std::error_code ec;
        // Follows symbolic links, unlike the walk through the settings folder, so the firmware may
        // be a link to the real file.
        const auto status = fs::status(product.firmware, ec);
        if (!fs::exists(status)) return fail(ErrorCode::NotFound, "The firmware " + fw + " does not exist");
        if (fs::is_directory(status)) return fail(ErrorCode::InvalidInput, "The firmware " + fw + " is a directory");
        std::string start;
        if (Status read = readWholeFile(product.firmware, start, 2 * FirmwareImage::kSize); !read) {
            return std::unexpected(read.error());
        }
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(start.data()), start.size());
        const FirmwareContent content = classifyFirmwareContent(bytes, start.size());
        if (content == FirmwareContent::Elf || content == FirmwareContent::SRecord) {
            return refuseFile("The firmware " + fw + " is " + (content == FirmwareContent::Elf ? "an " : "a ") +
                              firmwareContentName(content) + " file, not a firmware image; convert it to Intel HEX first: " +
                              conversionCommand(content, product.firmware.string(), "out.hex"));
        }
        if (content == FirmwareContent::IntelHex && ext != ".hex") {
            return refuseFile("The firmware " + fw + " holds Intel HEX text; name it .hex");
        }
    }
    if (ext == ".hex") {
        RecordingMessageSink sink;
        const HexLoadResult loaded = ReadHexFile(image, product.firmware, sink);
        // Handled before the general failure because only this status has a location to report;
        // the general text would lose it.
        if (loaded.status == HexLoadResult::Status::OutsideChip) return refuseFile(outsideChip(loaded.outside));
        if (!loaded) {
            return refuseFile("The firmware " + fw + " " + hexStatusText(loaded.status) +
                          (sink.entries.empty() ? "" : ": " + joinMessages(sink)));
        }
    } else if (ext == ".bin") {
        const BinLoadResult loaded = ReadBinFile(image, product.firmware);
        if (loaded.status == BinLoadResult::Status::OutsideChip) return refuseFile(outsideChip(loaded.outside));
        if (!loaded) return refuseFile("The firmware " + fw + " cannot be read, is empty or is larger than 1 MiB");
        // Past the limit a HEX or BIN chip's file holds only fill (the reader
        // refuses anything else): padding, left out of the updater.
        if (kind == kImageWords16 && loaded.length > limit) {
            // Only this kind reports excess length here. Together with the next test it forces an
            // exact match: a file of `limit` bytes passes, one byte more or less is refused.
            return refuseFile("The firmware " + fw + " has " + std::to_string(loaded.length) + " bytes; chip " +
                          product.chip + " takes " + std::to_string(limit));
        }
        // On the 8-bit family a BIN file is a ZT8 file's data part: the whole
        // program memory, its code option in the last 8 bytes. One that ends
        // early lost its end on the way, as a ZT8 file cut short has.
        if (kind == kImageWords16 && loaded.length < limit) {
            return refuseFile("The firmware " + fw + " is cut short: a BIN file for " + product.chip + " has " +
                              std::to_string(limit) + " bytes (its whole program memory), this one has " +
                              std::to_string(loaded.length));
        }
    } else if (ext == ".zt8") {
        // Reported as InvalidInput, not BadFormat: the file may be perfectly good, but the
        // description pairs it with a chip of another family.
        if (kind != kImageWords16) return refuse("ZT8 files are for the 8-bit family; chip " + product.chip + " is not");
        std::string header;
        // The file must be longer than its header, which also guarantees that the header
        // comparison below has kZT8HeaderBytes bytes to read.
        if (!readWholeFile(product.firmware, header, 2 * FirmwareImage::kSize) || header.size() <= kZT8HeaderBytes) {
            return refuseFile("The firmware " + fw + " cannot be read or has no data after its header");
        }
        if (!ZT8HeaderNamesChip(reinterpret_cast<const std::uint8_t*>(header.data()), kZT8HeaderBytes, product.chip)) {
            return refuseFile("The header of " + fw + " does not name chip " + product.chip);
        }
        // Compares the complete file, header included, with the size expected for this chip. It
        // comes before the read so that a short file gets a message with both numbers.
        if (const std::size_t full = ZT8FileBytes(*chipId); header.size() < full) {
            char text[160];
            std::snprintf(text, sizeof text, kZT8CutShortMessage, product.chip.c_str(), full, header.size());
            return refuseFile("The firmware " + fw + ": " + text);
        }
        if (!ReadZT8Data(image, product.firmware)) return refuseFile("The firmware " + fw + " cannot be read");
        if (image.zt8DataBytes > limit) {
            return refuseFile("The firmware " + fw + " has " + std::to_string(image.zt8DataBytes) + " data bytes; chip " +
                          product.chip + " takes " + std::to_string(limit));
        }
        // A ZT8 item is as long as the data that was read, not padded to the limit.
        itemBytes = image.zt8DataBytes;
    } else {
        return refuse("The firmware " + fw + " must be a .hex, .bin or .zt8 file");
    }
    // An image no device of the chip takes would make an updater that always
    // stops at the device's version check.
    if (!eightByteEntryStampCanPass(*chipId, image.bytes())) {
        // Locates the four stamp bytes in the image so the message can show them beside the two
        // version bytes from the chip's row. With a stamp offset of 0x1000 it would name 0x1000 to
        // 0x1003.
        const std::size_t at = chipParams()[static_cast<std::size_t>(row.base_param_index)].stampOffset();
        const std::uint8_t* stamp = image.data() + at;
        char text[256];
        std::snprintf(text, sizeof text,
                      " has no version stamp a %s device takes: image bytes 0x%zX to 0x%zX hold %02X %02X %02X %02X, "
                      "where its boot loader reports %02X %02X first",
                      product.chip.c_str(), at, at + 3, stamp[0], stamp[1], stamp[2], stamp[3], row.version0,
                      row.version1);
        return refuseFile("The firmware " + fw + text);
    }
    // A separate bound from the chip's own limit: this one is what the updater can carry for the
    // image kind.
    if (itemBytes > EmbeddedPackage::maxEmbeddedBytes(kind)) {
        return refuse("The firmware is too large for an updater of chip " + product.chip);
    }
    std::vector<std::uint8_t> firmware(image.data(), image.data() + itemBytes);
    // The checksum the updater shows for the same file loaded by hand: over
    // the chip's image size, though ZT8A29's item runs on to its stamp.
    const std::size_t summed = kind == kImageWords16 ? itemBytes : std::min(itemBytes, imageSize);
    // Runs on the copied item bytes, so it must come before `firmware` is moved into the item
    // list.
    const std::uint16_t checksum =
        kind == kImage32Bit ? WordChecksum(firmware.data(), summed) : ByteChecksum(firmware.data(), summed);
    char checksumText[8];
    // Pads to four digits, so 0x2F becomes "002F". A 16-bit value never needs more, and the buffer
    // has room for the terminator.
    std::snprintf(checksumText, sizeof checksumText, "%04X", checksum);
    r.checksumText = checksumText;

    const std::string vid = normaliseId(product.vid);
    const std::string pid = normaliseId(product.pid);
    if (vid.empty()) return refuse("VID '" + product.vid + "' is not 1 to 4 hexadecimal digits");
    if (pid.empty()) return refuse("PID '" + product.pid + "' is not 1 to 4 hexadecimal digits");
    // Can dereference directly: normaliseId returned text, so these are four valid hexadecimal
    // digits.
    r.vid = static_cast<std::uint16_t>(*hex::parse(vid, 4));
    r.pid = static_cast<std::uint16_t>(*hex::parse(pid, 4));
    if (product.password.size() != 8 ||
        !std::all_of(product.password.begin(), product.password.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return refuse("Password '" + product.password + "' is not 8 decimal digits");
    }
    // Repeats the range test of readFolder because a description can also be filled in directly by
    // a caller.
    if (product.codeSecurity < 0 || product.codeSecurity > 3) {
        return refuse("CodeSecurity " + std::to_string(product.codeSecurity) + " is not 0, 1, 2 or 3");
    }
    const std::string name = product.firmwareName.empty() ? product.firmware.filename().string() : product.firmwareName;
    // The cut returns the text unchanged when it fits, so any difference means the name is too
    // long. It is refused rather than silently shortened.
    if (cutToUtf16Units(name) != name) return refuse("The firmware name is longer than 259 characters");

    // Resolved once and kept, so the build-time item and any archive entries stamped with it can't
    // differ by a second.
    const std::time_t built = resolveBuildTime(product.buildTime);
    std::vector<std::uint8_t> settings;
    if (!product.settingsFolder.empty()) {
        std::vector<std::string> errors;
        checkSettingsFolder(product.settingsFolder, errors, notes);
        if (!errors.empty()) {
            // Lists all errors in one refusal, one per line, so the folder can be put right in a
            // single pass.
            std::string all = "The settings folder '" + product.settingsFolder.string() + "' would not work:";
            for (const auto& e : errors) all += "\n  " + e;
            return refuse(all);
        }
        const bool reproducible = product.buildTime != 0 || std::getenv("SOURCE_DATE_EPOCH") != nullptr;
        const Status zipped = zipSettingsFolder(product.settingsFolder, reproducible ? built : 0, settings, &notes);
        if (!zipped) return std::unexpected(zipped.error());
    }
    char when[64];
    std::tm tm{};
    // UTC keeps the text independent of the time zone of the building machine; the same `built`
    // gives the same item everywhere.
    gmtime_r(&built, &tm);
    std::strftime(when, sizeof when, "Build time: %Y-%m-%d %H:%M:%S UTC", &tm);

    r.items.push_back({kItemFirmware, std::move(firmware)});
    r.items.push_back({kItemPassword, EmbeddedItems::textItem(product.password)});
    r.items.push_back({kItemVid, EmbeddedItems::textItem(vid)});
    r.items.push_back({kItemPid, EmbeddedItems::textItem(pid)});
    r.items.push_back({kItemChipName, EmbeddedItems::textItem(product.chip)});
    // Without a settings folder the vector stays empty and the item is left out altogether, rather
    // than stored with no content.
    if (!settings.empty()) r.items.push_back({kItemSettingsPackage, std::move(settings)});
    // Stored as a raw byte, unlike the text items around it: level 2 is the byte 0x02, not the
    // character '2'.
    r.items.push_back({kItemCodeSecurity, {static_cast<std::uint8_t>(product.codeSecurity)}});
    r.items.push_back({kItemBuildTime, EmbeddedItems::textItem(when)});
    r.items.push_back({kItemChecksumText, EmbeddedItems::textItem(r.checksumText)});
    r.items.push_back({kItemFirmwareName, EmbeddedItems::textItem(name)});
    return r;
}

// Reads the program completely before anything is written, so the source file is not needed once
// the output is replaced.
Status ProductBuilder::writeProgram(const fs::path& program, const std::vector<EmbeddedItems::Item>& items,
                                        const fs::path& output) {
    std::string bytes;
    if (Status read = readWholeFile(program, bytes, 1024ull * 1024 * 1024); !read) return read;
    // The literal is split because a hex escape takes as many hex digits as follow: in one piece,
    // the E of "ELF" would become part of the escape. The length test covers files shorter than
    // the four-byte mark.
    if (bytes.size() < 4 || bytes.compare(0, 4, "\x7F" "ELF") != 0) {
        return fail(ErrorCode::InvalidInput, "'" + program.string() + "' is not a program file");
    }
    const isp::Result<std::uint64_t> existing =
        EmbeddedItems::containerSize({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    if (!existing) return fail(ErrorCode::InvalidInput, "'" + program.string() + "': " + existing.error().message);
    // Drops the old container from the end, so repeated builds don't pile up: a 1000000-byte file
    // carrying 200000 bytes of items keeps its first 800000. This needs the container to be the
    // last thing in the file.
    bytes.resize(bytes.size() - static_cast<std::size_t>(*existing));  // a rebuilt product replaces its items
    const std::vector<std::uint8_t> container = EmbeddedItems::serialize(items);
    bytes.append(reinterpret_cast<const char*>(container.data()), container.size());
    if (Status written = writeFileAtomically(output, bytes, 0755); !written) return written;
    // chmod isn't affected by the process umask, so the mode ends up 0755 even where a umask such
    // as 077 would have reduced it at creation. If it fails, the error is returned although the
    // output file is already in place.
    if (::chmod(output.c_str(), 0755) != 0) return std::unexpected(errnoError("Cannot make executable", output, errno));
    return {};
}

}  // namespace isp::config
