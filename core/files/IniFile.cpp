#include "core/files/IniFile.h"

#include <cerrno>
#include <limits>

#include "core/base/HexDigits.h"

namespace isp::config {

namespace {

constexpr std::size_t npos = static_cast<std::size_t>(-1);

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && (isBlank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (isBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::span<const std::uint8_t> asBytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

enum class LineKind { Other, Section, Key };

struct Parsed {
    LineKind kind = LineKind::Other;
    std::string_view name;   // section or key name
    std::string_view value;  // key value (trimmed, not unquoted)
    bool hasValue = false;
};

Parsed parseLine(std::string_view text) {
    Parsed p;
    const std::string_view t = trim(text);
    if (t.empty() || t.front() == ';') return p;
    if (t.front() == '[') {
        const std::size_t close = t.rfind(']');
        if (close != std::string_view::npos) {
            p.kind = LineKind::Section;
            p.name = trim(t.substr(1, close - 1));
            return p;
        }
        // A '[' line without ']' is read as a key line, as the profile reader does.
    }
    p.kind = LineKind::Key;
    const std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) {
        p.name = t;
        return p;
    }
    p.name = trim(t.substr(0, eq));
    p.value = trim(t.substr(eq + 1));
    p.hasValue = true;
    return p;
}

std::string unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
    }
    return std::string(v);
}

}  // namespace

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
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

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

IniFile IniFile::fromBytes(std::string_view bytes) {
    IniFile file;
    file.exists_ = true;
    std::size_t bom = 0;
    file.encoding_ = detectEncoding(asBytes(bytes), &bom);
    file.bom_ = std::string(bytes.substr(0, bom));
    const std::string_view body = bytes.substr(bom);
    const bool wide = file.encoding_ == TextEncoding::Utf16Le || file.encoding_ == TextEncoding::Utf16Be;
    const std::size_t unit = wide ? 2 : 1;
    const bool bigEndian = file.encoding_ == TextEncoding::Utf16Be;

    auto unitAt = [&](std::size_t pos) -> std::uint32_t {
        if (!wide) return static_cast<std::uint8_t>(body[pos]);
        const auto a = static_cast<std::uint8_t>(body[pos]), b = static_cast<std::uint8_t>(body[pos + 1]);
        return bigEndian ? (a << 8u) | b : (b << 8u) | a;
    };

    bool styleKnown = false;
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos + unit <= body.size()) {
        if (unitAt(pos) == '\n') {
            const std::size_t end = pos + unit;
            Line line;
            line.raw.assign(body.substr(start, end - start));
            const bool cr = pos >= start + unit && unitAt(pos - unit) == '\r';
            const std::size_t contentEnd = cr ? pos - unit : pos;
            line.text = decodeText(asBytes(body.substr(start, contentEnd - start)), file.encoding_);
            line.eol = cr ? "\r\n" : "\n";
            if (!styleKnown) {
                file.crlf_ = cr;
                styleKnown = true;
            }
            file.lines_.push_back(std::move(line));
            start = end;
        }
        pos += unit;
    }
    if (start < body.size()) {  // last line without a line end (may hold an odd trailing byte)
        Line line;
        line.raw.assign(body.substr(start));
        line.text = decodeText(asBytes(body.substr(start)), file.encoding_);
        file.lines_.push_back(std::move(line));
    }
    return file;
}

std::size_t IniFile::findSection(std::string_view section) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Parsed p = parseLine(lines_[i].text);
        if (p.kind == LineKind::Section && equalsNoCase(p.name, section)) return i;
    }
    return npos;
}

std::size_t IniFile::findKey(std::size_t header, std::string_view key) const {
    for (std::size_t i = header + 1; i < lines_.size(); ++i) {
        const Parsed p = parseLine(lines_[i].text);
        if (p.kind == LineKind::Section) break;
        if (p.kind == LineKind::Key && equalsNoCase(p.name, key)) return i;
    }
    return npos;
}

bool IniFile::hasSection(std::string_view section) const { return findSection(section) != npos; }

std::optional<std::string> IniFile::rawValue(std::string_view section, std::string_view key) const {
    const std::size_t header = findSection(section);
    if (header == npos) return std::nullopt;
    const std::size_t at = findKey(header, key);
    if (at == npos) return std::nullopt;
    const Parsed p = parseLine(lines_[at].text);
    return p.hasValue ? unquote(p.value) : std::string();
}

std::string IniFile::getString(std::string_view section, std::string_view key) const {
    const auto value = rawValue(section, key);
    return value ? cutToUtf16Units(*value) : std::string();
}

std::int32_t IniFile::getInt(std::string_view section, std::string_view key) const {
    const auto value = rawValue(section, key);
    return value ? ParseProfileInt(*value) : 0;
}

void IniFile::setString(std::string_view section, std::string_view key, std::string_view value) {
    const std::string eol = crlf_ ? "\r\n" : "\n";
    auto makeLine = [&](std::string text) {
        Line line;
        line.text = std::move(text);
        line.eol = eol;
        line.modified = true;
        return line;
    };
    // A line without its line end is about to get a successor: give it one.
    auto terminateLast = [&](std::size_t index) {
        if (index < lines_.size() && lines_[index].eol.empty()) {
            lines_[index].eol = eol;
            lines_[index].modified = true;
        }
    };

    const std::size_t header = findSection(section);
    if (header == npos) {
        if (!lines_.empty()) {
            terminateLast(lines_.size() - 1);
            if (!trim(lines_.back().text).empty()) lines_.push_back(makeLine(""));
        }
        lines_.push_back(makeLine("[" + std::string(section) + "]"));
        lines_.push_back(makeLine(std::string(key) + "=" + std::string(value)));
        return;
    }
    const std::size_t at = findKey(header, key);
    if (at != npos) {
        // Keep the key's own spelling and the line's line end.
        const Parsed p = parseLine(lines_[at].text);
        Line& line = lines_[at];
        line.text = std::string(p.name) + "=" + std::string(value);
        line.modified = true;
        return;
    }
    // Add after the last non-blank line of the section.
    std::size_t last = header;
    for (std::size_t i = header + 1; i < lines_.size(); ++i) {
        const Parsed p = parseLine(lines_[i].text);
        if (p.kind == LineKind::Section) break;
        if (!trim(lines_[i].text).empty()) last = i;
    }
    terminateLast(last);
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(last + 1),
                  makeLine(std::string(key) + "=" + std::string(value)));
}

std::string IniFile::toBytes() const {
    std::string out = bom_;
    for (const Line& line : lines_) {
        if (line.modified) {
            out += encodeText(line.text + line.eol, encoding_, false);
        } else {
            out += line.raw;
        }
    }
    return out;
}

Status IniFile::save(const std::filesystem::path& path) const { return writeFileAtomically(path, toBytes()); }

Status WriteProfileString(const std::filesystem::path& path, std::string_view section, std::string_view key,
                              std::string_view value) {
    const Result<FolderLock> lock = FolderLock::acquire(path);
    if (!lock) return std::unexpected(lock.error());
    Result<IniFile> file = IniFile::load(path);
    if (!file) return std::unexpected(file.error());
    file->setString(section, key, value);
    return file->save(path);
}

}  // namespace isp::config
