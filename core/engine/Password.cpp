#include "core/engine/Password.h"

namespace isp {

PasswordCheck CheckPassword(std::string_view text) {
    PasswordCheck r;
    if (text.empty()) {
        r.message = "Password should be entered!!";
        return r;
    }
    if (text.size() != 8) {
        r.message = "Password should be 8 characters!!";
        return r;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            r.message = "Only 0 ~ 9 can be filled!!";
            return r;
        }
    }
    for (std::size_t k = 0; k < 4; ++k) {
        r.packed[k] = static_cast<std::uint8_t>((text[2 * k] - '0') * 16 + (text[2 * k + 1] - '0'));
    }
    r.ok = true;
    return r;
}

}  // namespace isp
