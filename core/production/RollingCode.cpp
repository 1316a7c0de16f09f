#include "core/production/RollingCode.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "core/base/HexDigits.h"
#include "core/chips/ChipTable.h"
#include "core/chips/ImageUse.h"
#include "core/base/MessageSink.h"
#include "core/image/FirmwareImage.h"
#include "core/files/AtomicFile.h"
#include "core/files/FileLookup.h"
#include "core/files/IniFile.h"

namespace isp::config {

namespace fs = std::filesystem;

// Nothing is validated here; layout and parseHex do that later. Count and Step stay text because
// CheckRollingCodeSettings measures their length, leading zeros included.
RollingCodeSettings RollingCodeSettings::read(const IniFile& ini) {
    RollingCodeSettings s;
    const char* k = RollingCode::kSection;
    s.addressText = ini.getString(k, "Address");
    s.address = ini.getInt(k, "Address");
    s.wordLength = ini.getInt(k, "Word_Length");
    s.byteLength = ini.getInt(k, "Byte_Length");
    s.count = ini.getString(k, "Count");
    s.step = ini.getString(k, "Step");
    return s;
}

namespace {

// A chip id without a table row gives -1 instead of a lookup outside the table.
int imageKindOf(int chipId) { return ChipTable::validRow(chipId) ? initialChipRow(chipId).image_kind : -1; }

std::string trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

// Swaps the last extension for .INI: "fw/app.v2.hex" gives "fw/app.v2.INI". An existing file is
// returned with its own spelling; otherwise the constructed path is returned, so a result does not
// mean that the file exists.
fs::path RollingCode::companionPath(const fs::path& firmwareFile) {
    const fs::path folder = firmwareFile.parent_path();
    const std::string name = firmwareFile.stem().string() + ".INI";
    // A bare file name has an empty parent folder, so the search runs in "." and only the file
    // name is returned, which keeps the result as bare as the input.
    if (auto found = findPathIgnoreCase(folder.empty() ? fs::path(".") : folder, name)) {
        return folder.empty() ? fs::path(found->filename()) : *found;
    }
    return folder / name;
}

Result<RollingCodeLayout> RollingCode::layout(int imageKind, int chipId, const RollingCodeSettings& s) {
    auto refuse = [](std::string text) { return fail(ErrorCode::InvalidInput, std::move(text)); };
    RollingCodeLayout l;
    std::int64_t offset = 0, bytes = 0;
    switch (imageKind) {
        case kImageWords16:
            offset = 2 * static_cast<std::int64_t>(s.address);
            bytes = 2 * static_cast<std::int64_t>(s.wordLength);
            l.fields = s.wordLength;
            l.digitsPerField = 4;
            l.blank = 0x00;
            break;
        case kImage32Bit:
            offset = s.address;
            bytes = 4 * static_cast<std::int64_t>(s.wordLength);
            l.fields = s.wordLength;
            l.digitsPerField = 8;
            l.blank = FirmwareImage::FillValue(chipId);
            break;
        case kImageBytes:
            offset = s.address;
            bytes = s.byteLength;
            l.fields = s.byteLength;
            l.digitsPerField = 2;
            l.blank = 0xFF;
            break;
        default:
            return refuse("the chip's image kind has no rolling code");
    }
    if (offset < 0 || bytes < 0) return refuse("negative address or length");
    if (bytes > static_cast<std::int64_t>(kMaxBytes)) {
        return refuse("the rolling code is " + std::to_string(bytes) + " bytes wide; at most 8 bytes are supported");
    }
    if (offset + bytes > static_cast<std::int64_t>(FirmwareImage::kSize)) {
        return refuse("the rolling code range reaches past the 1 MiB image");
    }
    // A value stamped where the chip is not programmed from never reaches
    // the device, yet Count would advance and the record would say it was
    // stamped.
    const ImageUse use = ImageUse::ofRow(chipId);
    if (bytes > 0 && !use.sends(static_cast<std::size_t>(offset), static_cast<std::size_t>(bytes))) {
        std::string sent;
        for (const ImageStretch& s : use.sentStretches()) {
            char part[48];
            std::snprintf(part, sizeof part, "%s0x%zX to 0x%zX", sent.empty() ? "" : ", ", s.begin, s.end - 1);
            sent += part;
        }
        char text[120];
        std::snprintf(text, sizeof text, "the rolling code range (image offset 0x%llX, %lld bytes) lies outside ",
                      static_cast<unsigned long long>(offset), static_cast<long long>(bytes));
        return refuse(text + std::string("what the chip programs (image offsets ") + sent + ")");
    }
    l.offset = static_cast<std::size_t>(offset);
    l.bytes = static_cast<std::size_t>(bytes);
    l.digits = static_cast<int>(2 * bytes);
    return l;
}

// Gives no value for a non-hex character or a number wider than 64 bits. Leading zeros are free,
// so long text can still parse. Empty text and a bare "0x" read as 0.
std::optional<std::uint64_t> RollingCode::parseHex(std::string_view text) {
    const std::string t = trimmed(text);
    std::string_view digits = t;
    if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.remove_prefix(2);
    std::uint64_t value = 0;
    for (const char c : digits) {
        const int d = hex::digitValue(c);
        if (d < 0) return std::nullopt;
        // Tested before the shift, which would push the top digit out: sixteen F digits pass,
        // while 1 followed by sixteen zeros is stopped at its last zero.
        if (value >> 60) return std::nullopt;  // a 17th significant digit
        value = (value << 4) | static_cast<std::uint64_t>(d);
    }
    return value;
}

// Returns false in two cases: silently when the companion file does not exist, and with
// kFormatMessage when its settings or the image do not fit. `copy` is filled in the second case
// but left alone in the first.
bool RollingCode::CheckRollingCodeSettings(const fs::path& companion, const FirmwareImage& image,
                                           MessageSink& messages, std::string_view caption,
                                           RollingCodeSettings* copy) {
    std::error_code ec;
    if (!fs::exists(companion, ec)) return false;
    const RollingCodeSettings s = RollingCodeSettings::read(IniFile::load(companion).value_or(IniFile()));
    if (copy) *copy = s;

    const int kind = imageKindOf(image.chipId);
    bool good = true;
    // Stays 0 when the image kind is not handled or layout refuses, so a non-empty Count or Step
    // then fails the length test below.
    int digits = 0;
    if (kind == kImageWords16 || kind == kImage32Bit || kind == kImageBytes) {
        const auto l = layout(kind, image.chipId, s);
        if (!l) {
            good = false;
        } else {
            digits = l->digits;
            for (std::size_t i = 0; i < l->bytes; ++i) {
                // The stamp would overwrite whatever the range holds, so one byte that is not
                // blank is enough to fail.
                if (image.data()[l->offset + i] != l->blank) good = false;
            }
        }
    }
    // The raw text length is measured, prefix included: for a 4-byte code "00000010" fits the 8
    // digits, but "0x00000010" has ten characters and fails.
    if (s.count.size() > static_cast<std::size_t>(digits) || s.step.size() > static_cast<std::size_t>(digits) ||
        !parseHex(s.count) || !parseHex(s.step)) {
        good = false;
    }
    if (!good) messages.showMessage(kFormatMessage, caption);
    return good;
}

namespace {

// The companion file for a stamp or an advance: it must be there.
Result<IniFile> loadCompanion(const fs::path& companion) {
    Result<IniFile> ini = IniFile::load(companion);
    // A load can succeed without a file. Without this test the empty settings would give a range
    // of zero bytes, and ApplyRollingCode would report success after stamping nothing.
    if (ini && !ini->exists()) return fail(ErrorCode::NotFound, "The rolling code file '" + companion.string() + "' is missing");
    return ini;
}

}  // namespace

// All checks come before the first write, so a failure leaves the image as it was. Whether the
// range is blank is not tested here; only CheckRollingCodeSettings does that.
Result<RollingCode::Applied> RollingCode::ApplyRollingCode(const fs::path& companion, FirmwareImage& image) {
    const Result<IniFile> ini = loadCompanion(companion);
    if (!ini) return std::unexpected(ini.error());
    const RollingCodeSettings s = RollingCodeSettings::read(*ini);
    const Result<RollingCodeLayout> l = layout(imageKindOf(image.chipId), image.chipId, s);
    if (!l) {
        return fail(ErrorCode::InvalidInput,
                    "The rolling code settings in '" + companion.string() + "' cannot be used: " + l.error().message);
    }
    const auto value = parseHex(s.count);
    if (!value) {
        return fail(ErrorCode::InvalidInput, "The rolling code Count '" + s.count + "' in '" + companion.string() +
                                                 "' is not a hexadecimal number of at most 16 digits");
    }
    // A Count grown past the range would lose its high digits in the image
    // and give this device the value an earlier device already has.
    if (l->bytes < kMaxBytes && (*value >> (8 * l->bytes)) != 0) {
        return fail(ErrorCode::InvalidInput, "The rolling code Count '" + s.count + "' in '" + companion.string() +
                                                 "' does not fit in " + std::to_string(l->bytes) + " bytes");
    }
    // Lowest byte first: 0x12345678 in 4 bytes is stored as 78 56 34 12.
    for (std::size_t i = 0; i < l->bytes; ++i) image.data()[l->offset + i] = static_cast<std::uint8_t>(*value >> (8 * i));
    return Applied{*value, *l, s.count};
}

// Adds two hex texts and pads the sum with zeros: "000000ff" plus "1" at 8 digits gives
// "00000100". `digits` is a minimum width, not a limit: "ff" plus "1" at 2 digits gives "100",
// which ApplyRollingCode then refuses for a 1-byte range.
std::optional<std::string> RollingCode::nextCount(std::string_view count, std::string_view step, int digits) {
    // Without a width Count comes back as it is, even when it is not a number.
    if (digits <= 0) return std::string(count);
    const auto c = parseHex(count);
    const auto s = parseHex(step);
    if (!c || !s) return std::nullopt;
    const std::uint64_t next = *c + *s;  // unsigned: wraps modulo 2^64
    char text[40];
    std::snprintf(text, sizeof text, "%0*" PRIx64, digits, next);
    return std::string(text);
}

// The lock covers the load, the addition and the save. Otherwise two processes could read the same
// Count and both store the same successor.
Result<RollingCode::Advanced> RollingCode::AdvanceRollingCode(const fs::path& companion, int chipId) {
    const Result<FolderLock> lock = FolderLock::acquire(companion);
    if (!lock) return std::unexpected(lock.error());
    return AdvanceRollingCodeLocked(companion, chipId);
}

// The caller must already hold the folder lock. Only the width is checked here, not the address,
// since no image is involved. The file is not touched before the final save, so each refusal
// leaves Count on disk unchanged.
Result<RollingCode::Advanced> RollingCode::AdvanceRollingCodeLocked(const fs::path& companion, int chipId) {
    Result<IniFile> ini = loadCompanion(companion);
    if (!ini) return std::unexpected(ini.error());
    const RollingCodeSettings s = RollingCodeSettings::read(*ini);
    auto refuse = [&](std::string why) {
        return fail(ErrorCode::InvalidInput, "The rolling code in '" + companion.string() + "' cannot be advanced: " + std::move(why));
    };
    // The width in a wide type: 4 x a huge Word_Length must not wrap to a
    // small or zero digit count, which would write Count back unchanged.
    std::int64_t bytes = 0;
    switch (imageKindOf(chipId)) {
        case kImageWords16:
            bytes = 2 * static_cast<std::int64_t>(s.wordLength);
            break;
        case kImage32Bit:
            bytes = 4 * static_cast<std::int64_t>(s.wordLength);
            break;
        case kImageBytes:
            bytes = s.byteLength;
            break;
        default:
            return refuse("the chip's image kind has no rolling code");
    }
    // Zero bytes would mean zero digits, for which nextCount hands Count back unchanged.
    if (bytes <= 0 || bytes > static_cast<std::int64_t>(kMaxBytes)) {
        return refuse("the rolling code is " + std::to_string(bytes) + " bytes wide; 1 to 8 bytes are supported");
    }
    const auto next = nextCount(s.count, s.step, static_cast<int>(2 * bytes));
    if (!next) {
        return fail(ErrorCode::InvalidInput, "The rolling code Count '" + s.count + "' or Step '" + s.step + "' in '" +
                                                 companion.string() + "' is not a hexadecimal number of at most 16 digits");
    }
    // Count + 0 would give the next device this device's value.
    if (parseHex(*next) == parseHex(s.count)) return refuse("Step '" + s.step + "' leaves Count at '" + s.count + "'");
    // This changes only the loaded copy; the save on the next line is what makes the new Count
    // last.
    if (Status set = ini->setString(kSection, "Count", *next); !set) return std::unexpected(set.error());
    if (Status saved = ini->save(companion); !saved) return std::unexpected(saved.error());
    return Advanced{s.count, *next};
}

// Cuts the text into equal fields, highest digits first and aligned to the right. With two fields
// of 4, "1234" gives "0000" and "1234", while "123456789" loses its leading 1 and gives "2345" and
// "6789".
std::vector<std::string> RollingCode::dialogFields(std::string_view text, int fields, int digitsPerField) {
    // Clamping first keeps a negative count from becoming a huge size in the conversions below.
    fields = std::clamp(fields, 0, kMaxDialogFields);
    if (digitsPerField <= 0) return std::vector<std::string>(static_cast<std::size_t>(fields));
    const std::size_t digits = static_cast<std::size_t>(fields) * static_cast<std::size_t>(digitsPerField);
    std::string exact(text);
    if (exact.size() < digits) exact.insert(0, digits - exact.size(), '0');
    if (exact.size() > digits) exact = exact.substr(exact.size() - digits);
    std::vector<std::string> out;
    for (int t = 0; t < fields; ++t) {
        out.push_back(exact.substr(static_cast<std::size_t>(t) * static_cast<std::size_t>(digitsPerField),
                                   static_cast<std::size_t>(digitsPerField)));
    }
    return out;
}

// Pads each short field on its own so that its digits keep their place: "1" and "2" at width 4
// give "00010002". A field longer than the width is added whole, and fields past kMaxDialogFields
// are dropped.
std::string RollingCode::joinDialogFields(const std::vector<std::string>& fields, int digitsPerField) {
    std::string out;
    const std::size_t width = digitsPerField > 0 ? static_cast<std::size_t>(digitsPerField) : 0;
    const std::size_t n = std::min<std::size_t>(fields.size(), kMaxDialogFields);
    for (std::size_t t = 0; t < n; ++t) {
        const std::string& f = fields[t];
        if (f.size() < width) out.append(width - f.size(), '0');
        out += f;
    }
    return out;
}

// Labels count down because the first field holds the highest digits and the stamp puts the lowest
// byte first: address 0x100 with 4 fields gives 0x0103 for `t` 0 and 0x0100 for `t` 3.
std::string RollingCode::dialogFieldLabel(std::int32_t address, int fields, int t) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(address + fields - 1 - t));
    return text;
}

// Takes the same lock as AdvanceRollingCode, so a dialog save cannot fall between the load and the
// save of an advance. The texts are stored as given, without parsing, and a missing file is not
// refused as it is in loadCompanion. Both keys are set before the single save, so a failed set
// leaves the file untouched.
Status RollingCode::writeDialogValues(const fs::path& companion, std::string_view count, std::string_view step) {
    const Result<FolderLock> lock = FolderLock::acquire(companion);
    if (!lock) return std::unexpected(lock.error());
    Result<IniFile> ini = IniFile::load(companion);
    if (!ini) return std::unexpected(ini.error());
    if (Status set = ini->setString(kSection, "Count", count); !set) return set;
    if (Status set = ini->setString(kSection, "Step", step); !set) return set;
    return ini->save(companion);
}

}  // namespace isp::config
