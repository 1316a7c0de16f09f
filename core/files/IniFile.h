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
// Writing (`setString`, `save`, `WriteProfileString`) changes only the line
// of the key (or adds the key at the end of its section, or a new section at
// the end of the file) and keeps every other byte of meaning: other lines,
// comments, the encoding, the byte-order mark and the line-end style. Files
// are replaced atomically (AtomicFile.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

    // Sets `key` in `section` to `value` in memory (see the header comment).
    void setString(std::string_view section, std::string_view key, std::string_view value);

    // The whole file as bytes in its encoding (UTF-8 for a new document).
    std::string toBytes() const;
    // Atomic replacement of `path` with toBytes().
    Status save(const std::filesystem::path& path) const;

private:
    struct Line {
        std::string raw;   // the bytes as read, line end included (written back unless modified)
        std::string text;  // UTF-8, without the line end
        std::string eol;   // "\r\n", "\n" or "" (last line without a line end)
        bool modified = false;
    };
    // Index of the first line of the first section named `section`'s header,
    // or npos.
    std::size_t findSection(std::string_view section) const;
    // Line index of `key` within the section starting at header line
    // `header`, or npos.
    std::size_t findKey(std::size_t header, std::string_view key) const;

    std::vector<Line> lines_;
    std::string bom_;
    TextEncoding encoding_ = TextEncoding::Utf8;
    bool crlf_ = false;
    bool finalLineEnd_ = true;
    bool exists_ = false;
};

// Read-modify-write of one key of a settings file under the folder lock,
// replaced atomically; the file is created when missing.
Status WriteProfileString(const std::filesystem::path& path, std::string_view section, std::string_view key,
                              std::string_view value);

}  // namespace isp::config
