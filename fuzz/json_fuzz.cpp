// The --json writer: whatever bytes a file name, a device string or a log
// line holds, and whatever number a run reports, every object it writes is
// one line of valid JSON in valid UTF-8, and a string that was valid UTF-8
// reads back as it was written.
#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "apps/cli/Json.h"
#include "core/base/Utf8.h"
#include "fuzz/FuzzSupport.h"

namespace {

// A strict reader of one JSON value (RFC 8259), enough to tell valid from
// invalid and to decode strings.
class Reader {
public:
    // Keeps a view, so the text must outlive the reader.
    explicit Reader(std::string_view text) : s_(text) {}

    // Demands that the value fill the whole text. Whitespace is not skipped anywhere, so this is
    // stricter than the standard. The position is not rewound, so a reader serves for one call.
    bool document() {
        if (!value(0)) return false;
        return pos_ == s_.size();
    }

    // Decodes the string starting at the current position into `out`.
    bool string(std::string* out) {
        // With a null `out` the string is only validated. After a failure `out` may hold the part
        // decoded so far. Bytes from 0x80 up pass unchecked here; validUtf8() judges them.
        if (!take('"')) return false;
        while (pos_ < s_.size()) {
            const unsigned char c = static_cast<unsigned char>(s_[pos_++]);
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c != '\\') {
                if (out) out->push_back(static_cast<char>(c));
                continue;
            }
            if (pos_ >= s_.size()) return false;
            const char e = s_[pos_++];
            switch (e) {
                case '"': case '\\': case '/': if (out) out->push_back(e); break;
                case 'b': if (out) out->push_back('\b'); break;
                case 'f': if (out) out->push_back('\f'); break;
                case 'n': if (out) out->push_back('\n'); break;
                case 'r': if (out) out->push_back('\r'); break;
                case 't': if (out) out->push_back('\t'); break;
                case 'u': {
                    unsigned cp = 0;
                    if (!hex4(cp)) return false;
                    // Characters above U+FFFF come as two escapes. For D83D DE00: 0x10000 + (0x3D
                    // << 10) + 0x200 = 0x1F600. A high half without a low half right after it is
                    // refused, as is a low half alone.
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        unsigned low = 0;
                        if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        return false;
                    }
                    if (out) isp::appendUtf8(*out, cp);
                    break;
                }
                default: return false;
            }
        }
        return false;
    }

private:
    bool value(int depth) {
        // The limit bounds the recursion through object() and array(): a value inside 65
        // containers is refused.
        if (depth > 64 || pos_ >= s_.size()) return false;
        switch (s_[pos_]) {
            case '{': return object(depth);
            case '[': return array(depth);
            case '"': return string(nullptr);
            case 't': return word("true");
            case 'f': return word("false");
            case 'n': return word("null");
            default: return number();
        }
    }

    bool object(int depth) {
        // value() has already seen the brace, so the result needs no test.
        take('{');
        if (take('}')) return true;
        do {
            // After a comma another key is required, which makes a trailing comma as in {"a":1,}
            // fail.
            if (!string(nullptr) || !take(':') || !value(depth + 1)) return false;
        } while (take(','));
        return take('}');
    }

    bool array(int depth) {
        take('[');
        if (take(']')) return true;
        do {
            if (!value(depth + 1)) return false;
        } while (take(','));
        return take(']');
    }

    bool number() {
        take('-');
        // A leading zero ends the integer part. In 01 the 1 stays unread, and the caller fails on
        // it.
        if (take('0')) {
        } else if (!digits()) {
            return false;
        }
        if (take('.') && !digits()) return false;
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            ++pos_;
            if (!take('+')) take('-');
            if (!digits()) return false;
        }
        return true;
    }

    bool digits() {
        const std::size_t start = pos_;
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
        return pos_ > start;
    }

    bool word(std::string_view w) {
        // At the end of the text substr() gives a shorter piece, which compares unequal, so a cut
        // word is refused.
        if (s_.substr(pos_, w.size()) != w) return false;
        pos_ += w.size();
        return true;
    }

    // Shifts four digits into `v`, which the caller must have set to 0.
    bool hex4(unsigned& v) {
        for (int i = 0; i < 4; ++i) {
            if (pos_ >= s_.size()) return false;
            const char c = s_[pos_++];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= c - '0';
            else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
            else return false;
        }
        return true;
    }

    bool take(char c) {
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

// Valid UTF-8 in the strict sense: shortest forms, no surrogates, at most U+10FFFF.
bool validUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int n = 0;
        unsigned cp = 0;
        if (c < 0x80) { ++i; continue; }
        // The lead bytes C0 and C1 could only start overlong two-byte forms, and F5 and above
        // would pass U+10FFFF, so they are refused here.
        if (c >= 0xC2 && c <= 0xDF) { n = 1; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { n = 2; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { n = 3; cp = c & 0x07; }
        else return false;
        if (i + n >= s.size()) return false;  // the sequence is cut short
        for (int k = 1; k <= n; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Catches what the lead byte cannot show: E0 9F BF decodes to 0x7FF, which fits in two
        // bytes, and ED A0 80 to the surrogate 0xD800.
        if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += n + 1;
    }
    return true;
}

void checkLine(const std::string& line) {
    // Prints the offending text first, because check() aborts with nothing but the property's
    // name. Each test builds a new Reader, since parsing uses up the position.
    if (!Reader(line).document() || !validUtf8(line)) std::fprintf(stderr, "output: %s\n", line.c_str());
    isp::fuzz::check(line.find('\n') == std::string::npos, "an object spans more than one line");
    isp::fuzz::check(validUtf8(line), "the output is not valid UTF-8");
    isp::fuzz::check(Reader(line).document(), "the output is not valid JSON");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using isp::cli::JsonArray;
    using isp::cli::JsonObject;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // One string alone: valid JSON, and valid UTF-8 input comes back unchanged.
    const std::string quoted = isp::cli::jsonString(input);
    checkLine(quoted);
    // Input that is not valid UTF-8 cannot come back unchanged in valid output, so for it only the
    // form of the output is checked.
    if (validUtf8(input)) {
        std::string decoded;
        isp::fuzz::check(Reader(quoted).string(&decoded) && decoded == input, "a UTF-8 string did not read back");
    }

    // An event as the program writes them: keys and values cut from the
    // input, numbers from its bytes (NaN and infinities included).
    JsonObject event;
    JsonArray list;
    std::size_t pos = 0;
    int field = 0;
    while (pos < size && field < 64) {
        // One control byte gives both the length, 0 to 16, and the kind of field. For 37 that is
        // 37 % 17 = 3 bytes and 37 % 6 = 1, a double. The minimum keeps the piece inside the
        // input.
        const std::size_t len = std::min<std::size_t>(data[pos] % 17, size - pos - 1);
        const std::string_view piece = input.substr(pos + 1, len);
        // Up to three raw input bytes go into the key, so the escaping of keys is exercised as
        // well as that of values.
        const std::string key = "k" + std::to_string(field) + std::string(piece.substr(0, 3));
        switch (data[pos] % 6) {
            case 0: event.add(key, piece); break;
            case 1: {
                double d = 0;
                // A piece shorter than the number leaves the remaining bytes zero. Copying avoids
                // an unaligned read and lets any bit pattern through.
                std::memcpy(&d, piece.data(), std::min(piece.size(), sizeof d));
                event.add(key, d);
                break;
            }
            case 2: {
                long long v = 0;
                std::memcpy(&v, piece.data(), std::min(piece.size(), sizeof v));
                event.add(key, v);
                break;
            }
            case 3: event.add(key, (data[pos] & 0x40) != 0); break;
            case 4: list.push(piece); break;
            default: event.addNull(key); break;
        }
        // The added 1 covers the control byte, so the loop advances even when the piece is empty.
        pos += len + 1;
        ++field;
    }
    // Added after the loop, once the list has all its pieces. Empty input still checks an event
    // that holds just an empty list.
    event.add("list", list);
    checkLine(event.str());
    checkLine(list.str());
    return 0;
}
