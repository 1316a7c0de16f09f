// A settings file's text as products carry it: UTF-16LE with its byte order
// mark and CR LF line ends, from text written with LF line ends.
#pragma once

#include <string>
#include <string_view>

#include "core/files/TextEncoding.h"

namespace isp::test {

inline std::string shippedSettingsText(std::string_view lfText) {
    std::string crlf;
    for (char c : lfText) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    return config::encodeText(crlf, config::TextEncoding::Utf16Le, true);
}

}  // namespace isp::test
