// Rolling code: a per-device number stamped into the image at a fixed place
// before each run and advanced by a fixed step after each successful run, so
// that every device programmed in turn gets its own value.
//
// Its settings live in a companion file beside the firmware file: the file's
// folder and title with ".INI" (any letter case of that name is found),
// section "Rolling Code":
//   "Address"      integer  word address (kind 0) or byte address (kinds 1, 2)
//   "Word_Length"  integer  width in 16-bit words (kind 0) / 32-bit words (kind 1)
//   "Byte_Length"  integer  width in bytes (kind 2)
//   "Count"        hex text the value the next device gets (written here)
//   "Step"         hex text added after each successful run
//
// Width by the chip's image kind:
//   kind 0: offset 2 x Address, 2W bytes, 4W digits, blank value 0x00
//   kind 1: offset Address, 4W bytes, 8W digits, blank value = the chip's fill value
//   kind 2: offset Address, B bytes, 2B digits, blank value 0xFF
// The value is a 64-bit unsigned number stored least significant byte
// first; Count writes it most significant digit first.
//
// Bounds kept (the value has 8 bytes, the image 1 MiB): a width of more than
// 8 bytes, a negative address or width, a range reaching past the image or
// outside what the chip programs (ImageUse::sends: a value there would never
// reach the device), or a Count/Step that is not hexadecimal makes the
// settings unusable; nothing is read or written outside the value or the
// image.
//
// Count is advanced by read-modify-write under the folder lock with an atomic
// replacement of the file (IniFile.h), so a crash at any moment leaves either
// the old or the new Count, and two processes cannot both advance from the
// same old value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Result.h"
#include "core/files/AtomicFile.h"

namespace isp {
class FirmwareImage;
class MessageSink;
}  // namespace isp

namespace isp::config {

class IniFile;

struct RollingCodeSettings {
    std::string addressText;  // as written
    std::int32_t address = 0;
    std::int32_t wordLength = 0;
    std::int32_t byteLength = 0;
    std::string count;
    std::string step;

    static RollingCodeSettings read(const IniFile& ini);
};

// Where and how wide the value is for one image kind.
struct RollingCodeLayout {
    std::size_t offset = 0;       // image offset of the least significant byte
    std::size_t bytes = 0;        // width in bytes, at most 8
    int digits = 0;               // hexadecimal digits of Count and Step
    int fields = 0;               // dialog fields (W or B)
    int digitsPerField = 0;       // 4, 8 or 2
    std::uint8_t blank = 0xFF;    // value every byte of the range must hold at load
};

class RollingCode {
public:
    static constexpr const char* kSection = "Rolling Code";
    static constexpr const char* kFormatMessage = "The format of Rolling Code (.INI) has some question !!!";
    static constexpr std::size_t kMaxBytes = 8;

    // "<folder>/<title>.INI" of `firmwareFile`; an existing file of that name
    // in another letter case is preferred.
    static std::filesystem::path companionPath(const std::filesystem::path& firmwareFile);

    // Layout for `imageKind` (0, 1, 2) and chip `chipId`; InvalidInput, saying
    // why, for another kind or for settings that break the bounds above.
    static Result<RollingCodeLayout> layout(int imageKind, int chipId, const RollingCodeSettings& settings);

    // Count/Step text as a 64-bit number: blanks around and a "0x" prefix
    // allowed, every other character must be a hexadecimal digit; empty is 0.
    // Nullopt for anything else or for more than 64 bits.
    static std::optional<std::uint64_t> parseHex(std::string_view text);

    // The availability check made when a firmware file is loaded: false
    // without a message when the file is missing; false with kFormatMessage
    // when the range is not blank, Count or Step is longer than the kind's
    // digits, or the settings break the bounds. `copy` receives the settings
    // read.
    static bool CheckRollingCodeSettings(const std::filesystem::path& companion, const FirmwareImage& image,
                                         MessageSink& messages, std::string_view caption,
                                         RollingCodeSettings* copy = nullptr);

    struct Applied {
        std::uint64_t value = 0;   // the value stamped
        RollingCodeLayout where;   // where it went
        std::string countText;     // Count as read
    };
    // Stamps Count into the image of chip image.chipId (least significant
    // byte first). Refuses, changing nothing, when the file is missing
    // (NotFound) or unreadable (Io), the settings are unusable, or Count has
    // grown past the range's bytes (its low bytes alone would repeat an
    // earlier device's value) (InvalidInput).
    static Result<Applied> ApplyRollingCode(const std::filesystem::path& companion, FirmwareImage& image);

    struct Advanced {
        std::string oldCount;
        std::string newCount;
    };
    // Count := Count + Step (modulo 2^64), lower-case hexadecimal padded to
    // the kind's digits; for another kind Count is written back as read.
    // Fails as ApplyRollingCode reading the file, with InvalidInput for a
    // Count or Step that is no number, and as the lock or the save failed.
    static Result<Advanced> AdvanceRollingCode(const std::filesystem::path& companion, int chipId);
    // The same for a caller that already holds the FolderLock of companion, taken
    // before CheckRollingCodeSettings and kept through the run: then no other
    // process can stamp the same Count into another device meanwhile. (The
    // lock is per open folder, so taking it again here would wait forever.)
    static Result<Advanced> AdvanceRollingCodeLocked(const std::filesystem::path& companion, int chipId);

    // The advance's arithmetic and format, for one kind's digits (0: as read).
    static std::optional<std::string> nextCount(std::string_view count, std::string_view step, int digits);

    // --- the rolling-code dialog's fields (the window shows them) ----------
    static constexpr int kMaxDialogFields = 8;
    // Count or Step as the dialog's fields: brought to exactly fields x
    // digitsPerField characters (padded on the left with "0", or cut to the
    // rightmost characters), then split into groups from the left, so the
    // first field holds the most significant digits. At most 8 fields.
    static std::vector<std::string> dialogFields(std::string_view text, int fields, int digitsPerField);
    // The fields' texts back into one Count/Step text, each padded on the
    // left with "0" to digitsPerField characters.
    static std::string joinDialogFields(const std::vector<std::string>& fields, int digitsPerField);
    // Label of field t of n: "0x%04X" of (address + n - 1 - t); the first
    // field carries the highest address.
    static std::string dialogFieldLabel(std::int32_t address, int fields, int t);
    // The dialog's OK: Count and Step written in one atomic replacement;
    // nothing else of the file changes.
    static Status writeDialogValues(const std::filesystem::path& companion, std::string_view count,
                                        std::string_view step);
};

}  // namespace isp::config
