#include "core/files/FileLookup.h"

#include <string>
#include <system_error>

#include "core/files/TextEncoding.h"

namespace isp::config {

namespace fs = std::filesystem;

std::string toSlashes(std::string_view path) {
    std::string out(path);
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

std::optional<fs::path> findPathIgnoreCase(const fs::path& folder, std::string_view relative) {
    const std::string rel = toSlashes(relative);
    std::error_code ec;
    fs::path current = (!rel.empty() && rel.front() == '/') ? fs::path("/") : folder;
    std::size_t start = 0;
    while (start <= rel.size()) {
        std::size_t end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        const std::string part = rel.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") {
            if (end == rel.size()) break;
            continue;
        }
        const fs::path exact = current / part;
        if (fs::exists(fs::symlink_status(exact, ec))) {
            current = exact;
        } else {
            bool found = false;
            for (fs::directory_iterator it(current, ec), last; !ec && it != last; it.increment(ec)) {
                if (equalsNoCase(it->path().filename().string(), part)) {
                    current = it->path();
                    found = true;
                    break;
                }
            }
            if (!found) return std::nullopt;
        }
        if (end == rel.size()) break;
    }
    if (!fs::exists(current, ec)) return std::nullopt;
    return current;
}

}  // namespace isp::config
