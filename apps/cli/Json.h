// A small JSON writer for --json: objects and arrays built as text, one line
// each. Strings are escaped so that any bytes a file name or a device may
// hold come out as valid JSON: quote, backslash and control characters are
// escaped, valid UTF-8 passes as it is, and each byte that is not part of a
// valid UTF-8 sequence becomes U+FFFD (the replacement character).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace isp::cli {

// `text` as a JSON string, quotes included.
std::string jsonString(std::string_view text);

class JsonArray;

class JsonObject {
public:
    JsonObject& add(std::string_view key, std::string_view value);
    JsonObject& add(std::string_view key, const char* value) { return add(key, std::string_view(value)); }
    JsonObject& add(std::string_view key, const std::string& value) { return add(key, std::string_view(value)); }
    JsonObject& add(std::string_view key, long long value);
    JsonObject& add(std::string_view key, int value) { return add(key, static_cast<long long>(value)); }
    JsonObject& add(std::string_view key, unsigned value) { return add(key, static_cast<long long>(value)); }
    JsonObject& add(std::string_view key, std::uint64_t value) { return add(key, static_cast<long long>(value)); }
    JsonObject& add(std::string_view key, double value);
    JsonObject& add(std::string_view key, bool value);
    JsonObject& add(std::string_view key, const JsonObject& value) { return raw(key, value.str()); }
    JsonObject& add(std::string_view key, const JsonArray& value);
    JsonObject& addNull(std::string_view key) { return raw(key, "null"); }
    // `json` must be a complete JSON value.
    JsonObject& raw(std::string_view key, std::string_view json);

    std::string str() const { return "{" + body_ + "}"; }

private:
    std::string body_;
};

class JsonArray {
public:
    JsonArray& push(const JsonObject& value) { return raw(value.str()); }
    JsonArray& push(std::string_view value) { return raw(jsonString(value)); }
    JsonArray& raw(std::string_view json);
    bool empty() const { return body_.empty(); }

    std::string str() const { return "[" + body_ + "]"; }

private:
    std::string body_;
};

}  // namespace isp::cli
