// Settings (INI) files read and written by the rules of the Windows profile
// functions the products' files were made for. No library follows those
// rules, so this is our own.
//
// Reading:
// - the file may be UTF-16LE/BE with a byte-order mark (the shipped
//   UISettings.ini is UTF-16LE), UTF-8 with or without a mark, or ANSI
//   (Windows-1252); CR LF and LF line ends are both read;
// - section and key names are matched without regard to letter case; the
//   first matching section and, in it, the first matching key count;
// - names and values are trimmed of surrounding blanks, and one pair of
//   matching quotes (" or ') around a value is removed;
// - a missing string reads as empty, a missing integer as 0 (`getInt`);
// - strings are cut at 259 UTF-16 units;
// - lines starting with ';' are comments.
//
// Bytes and meaning:
// - a file with a byte-order mark is read in the mark's encoding;
// - a file without one is read name by name and value by value: each is
//   taken as UTF-8 when its own bytes are valid UTF-8, else as Windows-1252.
//   How one value reads therefore never depends on the bytes of another, so
//   a write, which changes only its own value's bytes, cannot change what any
//   other key reads (a whole-file guess would flip when the one non-UTF-8
//   value is rewritten);
// - the file is parsed once; lookups do not read the file again, so reading
//   many keys is linear in the file's size.
//
// Writing (`setString`, `save`, `WriteProfileString`) changes only the bytes
// of the key's value, encoded in the file's encoding (Windows-1252 for a
// file without a mark that is not valid UTF-8, else UTF-8 or the mark's
// UTF-16). A missing key is added after the last line of its section, a
// missing section at the end of the file; every other byte stays as it was:
// other lines, comments, undecodable bytes, the byte-order mark and the line
// ends. A line that lacks a line end gets one when a line is added after it.
// A write that could not be read back as written is refused with
// InvalidInput, changing nothing: a value with a line break or a zero byte,
// with blanks around it or in matching quotes (the reader strips them), text
// that is not UTF-8, a character that a Windows-1252 file cannot hold (or
// whose Windows-1252 bytes would read back as UTF-8), and, for a key or
// section that must be added, a name the reader would not find again (a
// section that is there keeps its header, so its name is never checked). A
// UTF-16 file with an odd number of bytes is refused with BadFormat. Files
// are replaced atomically (AtomicFile.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/files/AtomicFile.h"
#include "core/files/TextEncoding.h"

namespace isp::config {

// The profile integer rule: leading blanks skipped, an optional sign, then
// hexadecimal digits after a "0x"/"0X" prefix or decimal digits, up to the
// first character that is not a digit; no digit gives 0. The value wraps to
// 32 bits as the platform's reader does. So "0x0100" and "256" both give 256,
// "5EA1" gives 5 and "-1" gives -1.
std::int32_t ParseProfileInt(std::string_view text);

class IniFile {
public:
    IniFile() = default;

    // Reads `path`. A missing file is no error: it gives an empty document
    // (every read gives empty / 0) whose `exists()` is false, as the profile
    // functions read it. A file that is there but cannot be read fails with
    // Io; a caller that reads settings the way the profile functions do
    // takes `load(path).value_or(IniFile())`.
    static Result<IniFile> load(const std::filesystem::path& path);
    // Decodes the bytes of a file (for tests and for files held in memory).
    static IniFile fromBytes(std::string_view bytes);

    bool exists() const { return exists_; }
    TextEncoding encoding() const { return encoding_; }

    // The value as written (trimmed, quotes removed), not cut; nullopt when
    // the section or key is missing.
    std::optional<std::string> rawValue(std::string_view section, std::string_view key) const;
    // Profile string: empty when missing, cut at 259 UTF-16 units.
    std::string getString(std::string_view section, std::string_view key) const;
    // Profile integer: 0 when missing, else ParseProfileInt of the string.
    std::int32_t getInt(std::string_view section, std::string_view key) const;
    bool hasSection(std::string_view section) const;
    // Every key the reader finds, as (section, key) in file order: the keys
    // of the first section of each name, each key once.
    std::vector<std::pair<std::string, std::string>> keys() const;
    // Where a key's value bytes sit in toBytes(), as (offset, length); for a
    // key line without '=', the place where "=value" goes, length 0. Lets a
    // check see that a write touched nothing else.
    std::optional<std::pair<std::size_t, std::size_t>> valueBytes(std::string_view section,
                                                                  std::string_view key) const;

    // Sets `key` in `section` to `value` in memory (see the header comment);
    // a refused write changes nothing.
    Status setString(std::string_view section, std::string_view key, std::string_view value);

    // The whole file as bytes in its encoding (UTF-8 for a new document).
    std::string toBytes() const;
    // Atomic replacement of `path` with toBytes().
    Status save(const std::filesystem::path& path) const;

private:
    enum class Kind { Other, Section, Key };
    struct Line {
        std::string raw;  // the bytes as read, line end included; written back as they are
        // Parsed from `raw` (offsets count bytes of `raw`):
        Kind kind = Kind::Other;
        std::string name;   // section or key name, decoded
        std::string value;  // key value, decoded, trimmed, quotes kept
        bool hasValue = false;
        std::size_t valueBegin = 0;  // the value's bytes; for a key without '=', where "=value" goes
        std::size_t valueEnd = 0;
        bool blank = true;  // nothing but blanks
        bool lineEnd = false;
    };
    struct SectionIndex {
        std::size_t header = 0;  // line of the first header of that name
        std::unordered_map<std::string, std::size_t> keys;  // lower-case key -> its first line
    };

    void parse(Line& line) const;
    void reindex();
    std::size_t unitBytes() const;
    std::string decode(std::string_view bytes) const;
    Result<std::string> encode(std::string_view utf8) const;
    const SectionIndex* findSection(std::string_view section) const;
    const Line* findKey(std::string_view section, std::string_view key) const;

    std::vector<Line> lines_;
    std::unordered_map<std::string, SectionIndex> sections_;  // lower-case name -> first section of that name
    std::string bom_;
    TextEncoding encoding_ = TextEncoding::Utf8;
    bool crlf_ = false;
    bool oddTail_ = false;  // a UTF-16 body with an odd trailing byte
    bool exists_ = false;
};

// Read-modify-write of one key of a settings file under the folder lock,
// replaced atomically; the file is created when missing.
Status WriteProfileString(const std::filesystem::path& path, std::string_view section, std::string_view key,
                              std::string_view value);

}  // namespace isp::config
