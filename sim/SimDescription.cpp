/*
 * Turns a device description into configurations and, from these, a backend holding the devices.
 * The text is cut in layers: '+' separates devices in parseDescription, the first ':' in a part
 * separates the model from its settings in parseOne, and ',' and '=' separate the settings and
 * their values. parseOne starts from the model's defaults and lets a Parser overwrite fields from
 * left to right, so a later key normally replaces what an earlier one set. The first malformed
 * piece ends the parse with a message, and the backend is created after every part has parsed.
 */
#include "sim/SimDescription.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <map>

#include "core/chips/ChipTable.h"
#include "core/base/HexDigits.h"
#include "sim/SimBackend.h"
#include "sim/SimDevice.h"

namespace isp::sim {
namespace {

// Strips spaces and tabs at both ends; other white space stays and counts as part of the text. The
// result is a view into the caller's buffer, so it must not outlive that buffer.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Keeps empty parts, so the callers can report them: "a,,b" gives "a", "" and "b", a trailing
// separator gives a last empty part, and an empty text gives one empty part rather than none. The
// parts are views into `s`.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = s.find(sep);
        // When no separator is left, `at` is npos and substr takes the whole rest.
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return parts;
        s.remove_prefix(at + 1);
    }
}

// Decimal, or hexadecimal with 0x.
std::optional<std::uint64_t> parseNumber(std::string_view s) {
    int base = 10;
    // from_chars does not accept a 0x prefix itself, so it is removed here. A bare "0x" is too
    // short for this branch and fails below, because the decimal parse stops at the x.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    // The whole text must be used up: "12k" stops at the k and is refused, as is a number too
    // large for 64 bits. A minus sign is refused too, since the target type is unsigned.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Hex digit pairs, first pair first; an optional 0x prefix is allowed.
std::optional<std::vector<std::uint8_t>> parseHexBytes(std::string_view s) {
    // The bytes keep the order of the text: "0x12AB" and "12AB" both give 0x12, 0xAB. This is not
    // a number, so there is no byte swapping, and an odd digit count is refused instead of being
    // padded.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
    if (s.empty() || s.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < s.size(); i += 2) {
        const int hi = hex::digitValue(s[i]), lo = hex::digitValue(s[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

// Applies one key after the other; the first refusal leaves its reason in
// `error` for parseOne to pass on.
struct Parser {
    // Refers to the caller's configuration, so keys applied before a refused one have already
    // changed it; parseOne then drops that configuration.
    SimDeviceConfig& c;
    std::string error;
    // Set once gone-ms has been given, so that a later reenum=same does not overwrite the asked
    // time.
    bool goneGiven = false;

    // Returns false so that callers can store the reason and refuse in one return statement.
    bool fail(std::string text) {
        error = std::move(text);
        return false;
    }
    // Digits, at most 3 of them, not starting with 0.
    static bool isSmallNumber(std::string_view text) {
        return !text.empty() && text.size() <= 3 && text[0] != '0' &&
               std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    }
    // "1-2", "3-1.4.2": a bus, a dash, then ports joined by dots, as sysfs
    // names a USB device (at most seven tiers of hubs).
    static bool isPortPath(std::string_view text) {
        // In "3-1.4.2" the bus is "3" and the loop sees the ports "1", "4" and "2", returning true
        // at the one with no dot after it. A trailing dot leaves an empty port, which
        // isSmallNumber refuses.
        const std::size_t dash = text.find('-');
        if (dash == std::string_view::npos || !isSmallNumber(text.substr(0, dash))) return false;
        std::string_view ports = text.substr(dash + 1);
        for (int tier = 0;; ++tier) {
            const std::size_t dot = ports.find('.');
            // Tiers count from 0, so seven ports pass and an eighth is refused.
            if (tier >= 7 || !isSmallNumber(ports.substr(0, dot))) return false;
            if (dot == std::string_view::npos) return true;
            ports = ports.substr(dot + 1);
        }
    }
    static bool isSimPath(std::string_view text) {
        constexpr std::string_view kPrefix = "sim:";
        if (!text.starts_with(kPrefix)) return false;
        const std::string_view number = text.substr(kPrefix.size());
        // At most nine digits keep the number at 999999999 or below, which fits a 32-bit int. A
        // leading zero is refused, so each node has one spelling.
        return number.size() <= 9 && !number.empty() && number[0] != '0' &&
               std::all_of(number.begin(), number.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    }

    bool badValue(std::string_view key, std::string_view value, std::string_view expected) {
        return fail("bad value \"" + std::string(value) + "\" for key \"" + std::string(key) + "\": expected " +
                    std::string(expected));
    }

    template <typename T>
    bool number(std::string_view key, std::string_view value, T& out, std::uint64_t max) {
        // `max` must fit in T: the cast below narrows without a check of its own. With 0xFF for a
        // byte, "256" is refused rather than stored as 0.
        const auto v = parseNumber(value);
        if (!v || *v > max)
            return badValue(key, value, "a number 0.." + std::to_string(max) + " (decimal, or hex with 0x)");
        out = static_cast<T>(*v);
        return true;
    }
    bool byte(std::string_view key, std::string_view value, std::uint8_t& out) { return number(key, value, out, 0xFF); }
    bool word(std::string_view key, std::string_view value, std::uint16_t& out) {
        return number(key, value, out, 0xFFFF);
    }
    bool count(std::string_view key, std::string_view value, int& out) { return number(key, value, out, 1000000000); }
    bool flag(std::string_view key, std::string_view value, bool& out) {
        // The comma operator assigns first and then yields true, the "key accepted" result; apply
        // uses the same form for its simple fields.
        if (value == "1" || value == "yes" || value == "on" || value == "true") return out = true, true;
        if (value == "0" || value == "no" || value == "off" || value == "false") return out = false, true;
        return badValue(key, value, "1 or 0");
    }
    template <std::size_t N>
    bool hexBytes(std::string_view key, std::string_view value, std::array<std::uint8_t, N>& out) {
        const auto bytes = parseHexBytes(value);
        // The size must match exactly, because a shorter text would leave it open which bytes were
        // meant. For four bytes the message asks for 8 hex digits.
        if (!bytes || bytes->size() != N)
            return badValue(key, value, "exactly " + std::to_string(2 * N) + " hex digits");
        std::copy(bytes->begin(), bytes->end(), out.begin());
        return true;
    }
    bool opcode(std::string_view key, std::string_view value, int& out) { return number(key, value, out, 0xFF); }

    // Returns true when the key was accepted and false with `error` set otherwise. `hasValue`
    // tells "key" from "key=": "log" alone means 1, while "log=" reaches flag() with an empty
    // value and is refused.
    bool apply(std::string_view key, std::string_view value, bool hasValue) {
        SimFaults& f = c.faults;
        // Keys that make sense on their own act as flags.
        static const char* const kFlags[] = {"busy-forever", "ignore-co-write", "deny-open", "log"};
        if (!hasValue) {
            bool isFlag = false;
            for (const char* k : kFlags) isFlag = isFlag || key == k;
            if (!isFlag) return fail("key \"" + std::string(key) + "\" needs a value (" + std::string(key) + "=...)");
            value = "1";
        }

        if (key == "mode") {
            if (value == "boot") return c.start_in_user_mode = false, true;
            if (value == "user") return c.start_in_user_mode = true, true;
            return badValue(key, value, "boot or user");
        }
        if (key == "user-vid") return word(key, value, c.user_vid);
        if (key == "user-pid") return word(key, value, c.user_pid);
        if (key == "user-release") return word(key, value, c.user_release);
        if (key == "user-version") return word(key, value, c.user_firmware_version);
        if (key == "product") return c.user_product = std::string(value), true;
        if (key == "boot-vid") return word(key, value, c.boot_vid);
        if (key == "boot-pid") return word(key, value, c.boot_pid);
        if (key == "boot-release") return word(key, value, c.boot_release);
        if (key == "boot-product") return c.boot_product = std::string(value), true;
        if (key == "boot-cmd") return hexBytes(key, value, c.boot_command);
        if (key == "reenum") {
            if (value == "new") return c.reenumeration = Reenumeration::NewPath, true;
            if (value == "same") {
                c.reenumeration = Reenumeration::SamePath;
                // A device that keeps its path is back at once unless a gone time was asked for.
                // Thanks to goneGiven, "gone-ms=200,reenum=same" and "reenum=same,gone-ms=200"
                // both end with 200.
                if (!goneGiven) c.gone_ms = 0;
                return true;
            }
            return badValue(key, value, "new or same");
        }
        if (key == "gone-ms") return goneGiven = true, count(key, value, c.gone_ms);
        if (key == "access-delay-ms") return count(key, value, c.access_delay_ms);
        if (key == "class") {
            if (value == "hid") return c.interface_class = HidInterfaceClass::Hid, true;
            if (value == "mouse") return c.interface_class = HidInterfaceClass::Mouse, true;
            if (value == "keyboard") return c.interface_class = HidInterfaceClass::Keyboard, true;
            return badValue(key, value, "hid, mouse or keyboard");
        }
        if (key == "feature-length") return number(key, value, c.feature_report_length, 4096);
        if (key == "report-id") return number(key, value, c.feature_report_id, 255);
        if (key == "serial") return c.serial = std::string(value), true;
        if (key == "port") {
            if (!isPortPath(value)) return badValue(key, value, "a USB port path: bus-port[.port...], e.g. 1-2.3");
            return c.port = std::string(value), true;
        }
        if (key == "return-path") {
            if (!isSimPath(value)) return badValue(key, value, "a simulated node: sim:N with N from 1, e.g. sim:2");
            return c.return_path = std::string(value), true;
        }

        // variant and byte2 change single bytes of the array that version replaces whole, so
        // "version=...,variant=2" keeps the 2, while the reverse order loses it.
        if (key == "variant") return byte(key, value, c.version[3]);
        if (key == "byte2") return byte(key, value, c.version[2]);
        if (key == "version") return hexBytes(key, value, c.version);
        if (key == "word2") return hexBytes(key, value, c.second_word);
        if (key == "marking") {
            std::array<std::uint8_t, 2> m{};
            if (!hexBytes(key, value, m)) return false;
            // The marking is the last two bytes of the second word. marking, security and word2
            // all write them, so the last of these keys decides.
            c.second_word[2] = m[0];
            c.second_word[3] = m[1];
            return true;
        }
        if (key == "security") {
            static const std::map<std::string_view, std::array<std::uint8_t, 2>> kLevels{
                {"cs0", {0x00, 0x00}}, {"cs1", {0x5A, 0x5A}}, {"cs2", {0xA5, 0xA5}}, {"cs3", {0xAA, 0x55}},
                {"CS0", {0x00, 0x00}}, {"CS1", {0x5A, 0x5A}}, {"CS2", {0xA5, 0xA5}}, {"CS3", {0xAA, 0x55}}};
            // Names are matched exactly, in all lower or all upper case; "Cs1" is refused.
            const auto it = kLevels.find(value);
            if (it == kLevels.end()) return badValue(key, value, "cs0, cs1, cs2 or cs3");
            c.second_word[2] = it->second[0];
            c.second_word[3] = it->second[1];
            return true;
        }
        if (key == "password") return hexBytes(key, value, c.password);
        if (key == "co") {
            const auto bytes = parseHexBytes(value);
            if (!bytes || bytes->size() > c.code_option.size())
                return badValue(key, value, "1 to 32 bytes as hex digit pairs");
            // A shorter text sets the first bytes and leaves the others as they were: "co=12AB"
            // changes bytes 0 and 1 and keeps bytes 2 to 31.
            std::copy(bytes->begin(), bytes->end(), c.code_option.begin());
            return true;
        }
        // Single bytes as "co5=0x12" or "co0x1F=0": the index follows the same number syntax as
        // values and must be below 32. Anything else after "co" falls through to the unknown-key
        // message.
        if (key.size() > 2 && key.substr(0, 2) == "co") {
            const auto index = parseNumber(key.substr(2));
            if (index && *index < c.code_option.size())
                return byte(key, value, c.code_option[*index]);
        }
        if (key == "check-data") return number(key, value, c.check_data, 0xFFFFFFFFu);
        if (key == "erased") return byte(key, value, c.erased_value);
        if (key == "erase-busy") return count(key, value, c.erase_busy_polls);
        if (key == "busy") return count(key, value, c.command_busy_polls);
        if (key == "log") return flag(key, value, c.log_frames);

        if (key == "fail-write") return count(key, value, f.fail_write_at);
        if (key == "fail-read") return count(key, value, f.fail_read_at);
        if (key == "mute-read") return count(key, value, f.mute_read_at);
        if (key == "vanish-at") return count(key, value, f.vanish_at);
        if (key == "bad-header") return opcode(key, value, f.bad_header_opcode);
        if (key == "bad-header-times") return count(key, value, f.bad_header_times);
        if (key == "bad-header-read") return count(key, value, f.bad_header_read);
        if (key == "bad-status") return opcode(key, value, f.bad_status_opcode);
        if (key == "busy-forever") return flag(key, value, f.busy_forever);
        if (key == "ignore-co-write") return flag(key, value, f.ignore_code_option_write);
        if (key == "deny-open") return flag(key, value, f.deny_open);
        if (key == "flip") {
            // "flip=0x1234/0x01" inverts bit 0 of the byte programmed at 0x1234. Without a slash,
            // FlashFlip's own default mask applies.
            const std::size_t slash = value.find('/');
            FlashFlip flip;
            if (!number(key, value.substr(0, slash), flip.address, 0xFFFFFFFFu)) return false;
            if (slash != std::string_view::npos && !byte(key, value.substr(slash + 1), flip.mask)) return false;
            // A zero mask would leave the byte unchanged, so the fault would silently do nothing.
            if (flip.mask == 0) return badValue(key, value, "a nonzero mask");
            // Unlike the other keys, repeated flip keys add up instead of replacing each other.
            f.flips.push_back(flip);
            return true;
        }
        return fail("unknown key \"" + std::string(key) + "\" (the keys are listed in docs/simulated-device.md)");
    }
};

Result<SimDeviceConfig> parseOne(std::string_view text) {
    text = trim(text);
    // Just the first colon counts, so values may contain more of them, as in "return-path=sim:2".
    const std::size_t colon = text.find(':');
    const std::string_view model = trim(text.substr(0, colon));
    if (model.empty()) {
        return isp::fail(ErrorCode::InvalidInput, "missing model name (e.g. ZT32A05, as listed by \"isptool-cli chips\")");
    }
    std::optional<SimDeviceConfig> config = SimDeviceConfig::forModel(model);
    if (!config) {
        return isp::fail(ErrorCode::InvalidInput, "unknown model \"" + std::string(model) +
                                                      "\" (the names \"isptool-cli chips\" lists, letter case counts)");
    }
    if (colon == std::string_view::npos) return *config;
    // The parser edits *config in place, which is why that same object is returned at the end.
    Parser parser{*config, {}};
    for (std::string_view item : split(text.substr(colon + 1), ',')) {
        item = trim(item);
        // Also refuses "ZT8A01:" and a trailing comma, since split gives an empty item for both.
        if (item.empty()) return isp::fail(ErrorCode::InvalidInput, "empty key in \"" + std::string(text) + "\"");
        // The first '=' ends the key, so "product=A=B" sets the product to "A=B". A value cannot
        // hold ',' or '+', because the text has already been split at those.
        const std::size_t eq = item.find('=');
        const std::string_view key = trim(item.substr(0, eq));
        const std::string_view value = eq == std::string_view::npos ? std::string_view{} : trim(item.substr(eq + 1));
        if (key.empty()) {
            return isp::fail(ErrorCode::InvalidInput, "missing key before \"=\" in \"" + std::string(item) + "\"");
        }
        if (!parser.apply(key, value, eq != std::string_view::npos)) {
            return isp::fail(ErrorCode::InvalidInput, std::move(parser.error));
        }
    }
    return *config;
}

}  // namespace

Result<std::vector<SimDeviceConfig>> parseDescription(std::string_view description) {
    std::vector<SimDeviceConfig> configs;
    const std::vector<std::string_view> parts = split(description, '+');
    for (std::size_t i = 0; i < parts.size(); ++i) {
        Result<SimDeviceConfig> c = parseOne(parts[i]);
        if (!c) {
            // The context names the part as it was typed; the position is added because two parts
            // may have the same text, as in "ZT8A01+ZT8A01".
            Error error = std::move(c.error()).context("simulated device \"" + std::string(trim(parts[i])) + "\"");
            if (parts.size() > 1) {
                error.message += " (device " + std::to_string(i + 1) + " of " + std::to_string(parts.size()) + ")";
            }
            return std::unexpected(std::move(error));
        }
        configs.push_back(std::move(*c));
    }
    return configs;
}

Result<std::unique_ptr<SimBackend>> createFromDescription(std::string_view description, Clock& clock) {
    Result<std::vector<SimDeviceConfig>> configs = parseDescription(description);
    if (!configs) return std::unexpected(std::move(configs.error()));
    auto backend = std::make_unique<SimBackend>(clock);
    // Devices are added in text order, which is also their index in the backend and their order in
    // an enumeration. The backend keeps a reference to `clock`, so the clock must outlive it.
    for (const SimDeviceConfig& c : *configs) backend->addDevice(c);
    return backend;
}

}  // namespace isp::sim
