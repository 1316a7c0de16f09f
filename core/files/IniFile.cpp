/*
 * Reads and edits settings files of sections and keys while keeping the bytes of lines it does not
 * have to touch. fromBytes detects the encoding and cuts the content into lines that keep their
 * raw bytes, parse works out what each line means, and reindex maps lower-case names to line
 * numbers for the lookups. setString splices a value into one line or inserts new ones, and
 * toBytes joins the raw bytes again. Inserting shifts line numbers, so reindex has to follow it.
 * WriteProfileString does load, change and save under the folder lock.
 */
#include "core/files/IniFile.h"

#include <cerrno>
#include <limits>

#include "core/base/HexDigits.h"

namespace isp::config {

namespace {

// Takes a whole code unit, so the same test serves one-byte text and UTF-16.
bool isBlank(std::uint32_t c) { return c == ' ' || c == '\t'; }
// The carriage return of a CR LF line end is trimmed as well and never becomes part of a name or
// value.
bool isTrimmed(std::uint32_t c) { return isBlank(c) || c == '\r'; }

std::span<const std::uint8_t> asBytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Removes one matching pair only: "'a'" in double quotes keeps its single quotes, and a lone quote
// character stays as it is.
std::string unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
    }
    return std::string(v);
}

// What the reader would make of a value: trimmed, one pair of quotes removed.
bool readsBackAsWritten(std::string_view value) {
    if (!value.empty() && (isTrimmed(static_cast<unsigned char>(value.front())) ||
                           isTrimmed(static_cast<unsigned char>(value.back())))) {
        return false;
    }
    // A value that stands in quotes would lose them on reading, so it does not equal its unquoted
    // form and is refused.
    return unquote(value) == value;
}

// The length 3 is given because the zero byte would otherwise end the literal.
bool hasLineBreakOrZero(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

}  // namespace

// Reads as far as the digits go and never fails: "12abc" gives 12, " -0x1F" gives -31, and "abc"
// or empty text gives 0. Too large a number wraps at 32 bits, so "4294967295" gives -1.
std::int32_t ParseProfileInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (isBlank(text[i]) || text[i] == '\r' || text[i] == '\n')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint32_t value = 0;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        i += 2;
        for (; i < text.size(); ++i) {
            const int d = hex::digitValue(text[i]);
            if (d < 0) break;
            value = value * 16u + static_cast<std::uint32_t>(d);  // unsigned arithmetic wraps: no undefined overflow
        }
    } else {
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
        }
    }
    // Negating while unsigned keeps "-2147483648" defined: 2147483648 maps to itself and converts
    // to the lowest int32.
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

// A missing file is no error and gives an empty object, which lets WriteProfileString create the
// file. One that exists but cannot be read does fail.
Result<IniFile> IniFile::load(const std::filesystem::path& path) {
    std::string bytes;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return IniFile();
    // Io whatever the reason: a file seen a moment ago is no missing file.
    if (Status read = readWholeFile(path, bytes); !read) return fail(ErrorCode::Io, read.error().message);
    IniFile file = fromBytes(bytes);
    file.exists_ = true;
    return file;
}

// Bytes per code unit. Scanning steps by this much, so that half of a UTF-16 character is never
// taken for a line end, "=" or bracket.
std::size_t IniFile::unitBytes() const {
    return encoding_ == TextEncoding::Utf16Le || encoding_ == TextEncoding::Utf16Be ? 2 : 1;
}

std::string IniFile::decode(std::string_view bytes) const {
    switch (encoding_) {
        case TextEncoding::Utf16Le:
        case TextEncoding::Utf16Be:
        case TextEncoding::Utf8Bom:
            return decodeText(asBytes(bytes), encoding_);
        case TextEncoding::Utf8:
        case TextEncoding::Ansi:
            break;
    }
    return bytesToUtf8(asBytes(bytes));  // each name and value on its own
}

Result<std::string> IniFile::encode(std::string_view utf8) const {
    if (!isValidUtf8(asBytes(utf8))) return fail(ErrorCode::InvalidInput, "the text is not UTF-8");
    if (encoding_ != TextEncoding::Ansi) return encodeText(utf8, encoding_, false);
    // Example of the second case: "Ã©" becomes the bytes C3 A9, which are valid UTF-8 for "é". It
    // would read back as that, so it is refused.
    const std::string bytes = utf8ToCp1252(utf8);
    // Only an exact round trip will do: '?' for a character without a byte,
    // or bytes that happen to be UTF-8 and would read back as other text.
    if (bytesToUtf8(asBytes(bytes)) != utf8) {
        return fail(ErrorCode::InvalidInput, "'" + std::string(utf8) +
                                                 "' cannot be written as Windows-1252 text, the encoding of this file");
    }
    return bytes;
}

// Derives kind, name, value and the value's byte range from line.raw alone. It must run again
// after each change to raw, or the range no longer fits.
void IniFile::parse(Line& line) const {
    const std::size_t u = unitBytes();
    const bool bigEndian = encoding_ == TextEncoding::Utf16Be;
    const std::string& raw = line.raw;
    // Takes an index in code units, not bytes. The limits below are units too, and are multiplied
    // by u when they become byte positions.
    auto unitAt = [&](std::size_t i) -> std::uint32_t {
        if (u == 1) return static_cast<std::uint8_t>(raw[i]);
        const auto a = static_cast<std::uint8_t>(raw[2 * i]), b = static_cast<std::uint8_t>(raw[2 * i + 1]);
        return bigEndian ? (a << 8u) | b : (b << 8u) | a;
    };
    std::size_t end = raw.size() / u;  // an odd trailing byte is no character
    line.lineEnd = end > 0 && unitAt(end - 1) == '\n';
    if (line.lineEnd) --end;
    // Structure characters are ASCII and one unit in every encoding.
    std::size_t first = 0, last = end;
    while (first < last && isTrimmed(unitAt(first))) ++first;
    while (last > first && isTrimmed(unitAt(last - 1))) --last;
    auto text = [&](std::size_t from, std::size_t to) {
        while (from < to && isTrimmed(unitAt(from))) ++from;
        while (to > from && isTrimmed(unitAt(to - 1))) --to;
        return std::pair{from, to};
    };
    auto bytesOf = [&](std::pair<std::size_t, std::size_t> r) {
        return std::string_view(raw).substr(r.first * u, (r.second - r.first) * u);
    };

    // Cleared first because setString parses lines a second time, and nothing from the earlier
    // reading may remain.
    line.kind = Kind::Other;
    line.name.clear();
    line.value.clear();
    line.hasValue = false;
    line.blank = first == last;
    if (first == last || unitAt(first) == ';') return;
    if (unitAt(first) == '[') {
        // Searches from the end, so the last "]" closes the name: "[a]b]" is section "a]b", and
        // text after that bracket is ignored. close is one past the bracket, so "[]" passes the
        // test below as a section with an empty name.
        std::size_t close = last;
        while (close > first && unitAt(close - 1) != ']') --close;
        if (close > first + 1) {  // found a ']' after the '['
            line.kind = Kind::Section;
            line.name = decode(bytesOf(text(first + 1, close - 1)));
            return;
        }
        // A '[' line without ']' is read as a key line, as the profile reader does.
    }
    line.kind = Kind::Key;
    // The first "=" separates, so "a=b=c" is key "a" with value "b=c".
    std::size_t eq = first;
    while (eq < last && unitAt(eq) != '=') ++eq;
    if (eq == last) {
        line.name = decode(bytesOf({first, last}));
        // An empty range at the end of the trimmed text marks where setString will insert "=" and
        // the value.
        line.valueBegin = line.valueEnd = last * u;
        return;
    }
    line.name = decode(bytesOf(text(first, eq)));
    // In "key = 5" with one-byte text the "=" is at 4 and the range is 6 to 7, so a new value
    // replaces only the "5" and the blanks stay. Quotes are part of the range; they come off when
    // the value is read.
    const auto v = text(eq + 1, last);
    // An empty value sits right after the '='.
    const auto where = v.first == v.second ? std::pair{eq + 1, eq + 1} : v;
    line.value = decode(bytesOf(where));
    line.hasValue = true;
    line.valueBegin = where.first * u;
    line.valueEnd = where.second * u;
}

// Rebuilds the lookup from the parsed lines. Keys before the first section are left out because
// current is still null, and try_emplace keeps the first of several equal keys.
void IniFile::reindex() {
    sections_.clear();
    SectionIndex* current = nullptr;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (line.kind == Kind::Section) {
            // Only the first section of a name is read; later ones are skipped whole.
            const auto [it, added] = sections_.try_emplace(toLowerAscii(line.name));
            if (added) it->second.header = i;
            current = added ? &it->second : nullptr;
        } else if (line.kind == Kind::Key && current) {
            current->keys.try_emplace(toLowerAscii(line.name), i);
        }
    }
}

IniFile IniFile::fromBytes(std::string_view bytes) {
    IniFile file;
    file.exists_ = true;
    std::size_t bom = 0;
    file.encoding_ = detectEncoding(asBytes(bytes), &bom);
    file.bom_ = std::string(bytes.substr(0, bom));
    const std::string_view body = bytes.substr(bom);
    const std::size_t unit = file.unitBytes();
    const bool bigEndian = file.encoding_ == TextEncoding::Utf16Be;
    // Remembered because setString must not write into such a file: text added after a stray byte
    // would be out of step with the two-byte units.
    file.oddTail_ = body.size() % unit != 0;

    auto unitAt = [&](std::size_t pos) -> std::uint32_t {
        if (unit == 1) return static_cast<std::uint8_t>(body[pos]);
        const auto a = static_cast<std::uint8_t>(body[pos]), b = static_cast<std::uint8_t>(body[pos + 1]);
        return bigEndian ? (a << 8u) | b : (b << 8u) | a;
    };

    bool styleKnown = false;
    std::size_t start = 0;
    for (std::size_t pos = 0; pos + unit <= body.size(); pos += unit) {
        if (unitAt(pos) != '\n') continue;
        if (!styleKnown) {
            // The first line end sets the style for lines added later. The position test keeps an
            // empty first line from reading before the start of the body.
            file.crlf_ = pos >= start + unit && unitAt(pos - unit) == '\r';
            styleKnown = true;
        }
        Line line;
        line.raw.assign(body.substr(start, pos + unit - start));
        file.lines_.push_back(std::move(line));
        start = pos + unit;
    }
    if (start < body.size()) {  // last line without a line end (may hold an odd trailing byte)
        Line line;
        line.raw.assign(body.substr(start));
        file.lines_.push_back(std::move(line));
    }
    // Parsing needs encoding_, set above, and indexing needs the kind of each line, hence this
    // order.
    for (Line& line : file.lines_) file.parse(line);
    file.reindex();
    return file;
}

const IniFile::SectionIndex* IniFile::findSection(std::string_view section) const {
    const auto it = sections_.find(toLowerAscii(section));
    return it == sections_.end() ? nullptr : &it->second;
}

// The pointer goes into lines_ and holds only until lines are inserted.
const IniFile::Line* IniFile::findKey(std::string_view section, std::string_view key) const {
    const SectionIndex* s = findSection(section);
    if (!s) return nullptr;
    const auto it = s->keys.find(toLowerAscii(key));
    return it == s->keys.end() ? nullptr : &lines_[it->second];
}

bool IniFile::hasSection(std::string_view section) const { return findSection(section) != nullptr; }

// Lists in file order just the keys a lookup can reach. A line counts only if findKey leads back
// to that same line, which drops repeated keys and later sections of the same name.
std::vector<std::pair<std::string, std::string>> IniFile::keys() const {
    std::vector<std::pair<std::string, std::string>> out;
    const std::string* section = nullptr;
    for (const Line& line : lines_) {
        if (line.kind == Kind::Section) {
            const SectionIndex* first = findSection(line.name);
            section = first && &lines_[first->header] == &line ? &line.name : nullptr;
        } else if (line.kind == Kind::Key && section && findKey(*section, line.name) == &line) {
            out.emplace_back(*section, line.name);
        }
    }
    return out;
}

std::optional<std::pair<std::size_t, std::size_t>> IniFile::valueBytes(std::string_view section,
                                                                       std::string_view key) const {
    const Line* found = findKey(section, key);
    if (!found) return std::nullopt;
    // Positions count from the start of what toBytes returns, so the byte order mark is included.
    std::size_t offset = bom_.size();
    for (const Line* line = lines_.data(); line != found; ++line) offset += line->raw.size();
    return std::pair{offset + found->valueBegin, found->valueEnd - found->valueBegin};
}

// Tells a missing key (nullopt) from a key line without "=" (empty text). getString and getInt
// below do not keep that difference.
std::optional<std::string> IniFile::rawValue(std::string_view section, std::string_view key) const {
    const Line* line = findKey(section, key);
    if (!line) return std::nullopt;
    return line->hasValue ? unquote(line->value) : std::string();
}

std::string IniFile::getString(std::string_view section, std::string_view key) const {
    const auto value = rawValue(section, key);
    return value ? cutToUtf16Units(*value) : std::string();
}

std::int32_t IniFile::getInt(std::string_view section, std::string_view key) const {
    const auto value = rawValue(section, key);
    return value ? ParseProfileInt(*value) : 0;
}

// Refusals come before anything is changed, or the changed line is put back, so a failed call
// leaves the content as it was.
Status IniFile::setString(std::string_view section, std::string_view key, std::string_view value) {
    auto refuse = [&](std::string why) {
        return fail(ErrorCode::InvalidInput, "cannot write [" + std::string(section) + "] " + std::string(key) + ": " +
                                                 std::move(why));
    };
    if (oddTail_) {
        return fail(ErrorCode::BadFormat, "cannot write into a UTF-16 settings file with an odd number of bytes");
    }
    if (hasLineBreakOrZero(value)) return refuse("a value cannot hold a line break or a zero byte");
    if (!readsBackAsWritten(value)) return refuse("a value cannot start or end with a blank or stand in quotes");
    const Result<std::string> bytes = encode(value);
    if (!bytes) return refuse(bytes.error().message);

    if (const Line* found = findKey(section, key)) {
        Line& line = lines_[static_cast<std::size_t>(found - lines_.data())];
        const Line before = line;
        std::string replacement = *bytes;
        // The line had no "=" yet. It is added in the file's own encoding, which is two bytes in
        // UTF-16.
        if (!line.hasValue) replacement.insert(0, *encode("="));
        line.raw.replace(line.valueBegin, line.valueEnd - line.valueBegin, replacement);
        parse(line);
        // "[a=" given "b]" would turn the key line into a section header.
        if (line.kind != Kind::Key || line.name != before.name || unquote(line.value) != value) {
            line = before;
            return refuse("the line would no longer read as this key");
        }
        // No reindex is needed: the name and the number of lines are the same as before.
        return {};
    }

    // A new line: its key name must read back as the same key. The section's
    // name is written only when the section is new too: a section that is
    // there keeps its header as it is, whatever bytes its name holds.
    if (hasLineBreakOrZero(key)) return refuse("a name cannot hold a line break or a zero byte");
    // Each of these would read back differently: "=" would end the name early, ";" in front would
    // turn the line into one that is skipped, "[" could make it a section header, and outer blanks
    // would be trimmed.
    if (key.empty() || key.find('=') != std::string_view::npos || key.front() == '[' || key.front() == ';' ||
        isTrimmed(static_cast<unsigned char>(key.front())) || isTrimmed(static_cast<unsigned char>(key.back()))) {
        return refuse("not a key name the file could hold");
    }
    const Result<std::string> keyBytes = encode(key);
    if (!keyBytes) return refuse(keyBytes.error().message);
    // Points into the index, so it holds until reindex runs at the end.
    const SectionIndex* const existing = findSection(section);
    Result<std::string> sectionBytes;
    if (!existing) {
        if (hasLineBreakOrZero(section)) return refuse("a name cannot hold a line break or a zero byte");
        if (!section.empty() && (isTrimmed(static_cast<unsigned char>(section.front())) ||
                                 isTrimmed(static_cast<unsigned char>(section.back())))) {
            return refuse("a section name cannot start or end with a blank");
        }
        sectionBytes = encode("[" + std::string(section) + "]");
        if (!sectionBytes) return refuse(sectionBytes.error().message);
    }

    const std::string eol = *encode(crlf_ ? "\r\n" : "\n");
    auto newLine = [&](std::string lineBytes) {
        Line line;
        line.raw = std::move(lineBytes) + eol;
        parse(line);
        return line;
    };
    // A line without its line end is about to get a successor: give it one.
    auto terminate = [&](std::size_t index) {
        // Without this the new line's text would run on in the same line as the old last one.
        if (index < lines_.size() && !lines_[index].lineEnd) {
            lines_[index].raw += eol;
            parse(lines_[index]);
        }
    };
    const std::string keyLine = *keyBytes + *encode("=") + *bytes;

    if (existing) {
        // After the last non-blank line of the section.
        std::size_t last = existing->header;
        for (std::size_t i = existing->header + 1; i < lines_.size() && lines_[i].kind != Kind::Section; ++i) {
            if (!lines_[i].blank) last = i;
        }
        terminate(last);
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(last + 1), newLine(keyLine));
    } else {
        if (!lines_.empty()) {
            terminate(lines_.size() - 1);
            // Sets a new section off with an empty line unless the file already ends with a blank
            // one.
            if (!lines_.back().blank) lines_.push_back(newLine(""));
        }
        lines_.push_back(newLine(*sectionBytes));
        lines_.push_back(newLine(keyLine));
    }
    reindex();
    return {};
}

// Each loaded byte belongs to the mark or to some line's raw bytes, so an unchanged file comes out
// byte for byte the same.
std::string IniFile::toBytes() const {
    std::string out = bom_;
    for (const Line& line : lines_) out += line.raw;
    return out;
}

Status IniFile::save(const std::filesystem::path& path) const { return writeFileAtomically(path, toBytes()); }

Status WriteProfileString(const std::filesystem::path& path, std::string_view section, std::string_view key,
                              std::string_view value) {
    // Taken before the load and held until after the save. Locking only the save would let another
    // process write in between, and its change would be lost.
    const Result<FolderLock> lock = FolderLock::acquire(path);
    if (!lock) return std::unexpected(lock.error());
    Result<IniFile> file = IniFile::load(path);
    // Stopping here also protects the file: saving after a failed read would replace its content
    // with this one key.
    if (!file) return std::unexpected(file.error());
    if (Status set = file->setString(section, key, value); !set) return set;
    return file->save(path);
}

}  // namespace isp::config
