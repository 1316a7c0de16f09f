/*
 * Maps file names written for a system that ignores case and separates folders with "\" to what is
 * really on the disk. findPathIgnoreCase walks down from a folder one component at a time, while
 * resolveInside adds a boundary: it refuses bad names as text, runs that lookup, then compares
 * resolved locations to catch links.
 */
#include "core/files/FileLookup.h"

#include <string>
#include <system_error>

#include "core/files/TextEncoding.h"

namespace isp::config {

namespace fs = std::filesystem;

std::string toSlashes(std::string_view path) {
    std::string out(path);
    for (char& c : out) {
        // Works on bytes, which is sound for UTF-8: the code of "\" never occurs inside a longer
        // character.
        if (c == '\\') c = '/';
    }
    return out;
}

std::optional<fs::path> findPathIgnoreCase(const fs::path& folder, std::string_view relative) {
    const std::string rel = toSlashes(relative);
    std::error_code ec;
    // An absolute name ignores `folder`, and ".." steps up like any existing name. resolveInside
    // refuses both before it calls this.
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
        // The exact spelling wins over a match in another case. The link itself is tested, so a
        // dangling one passes here and fails the final exists check.
        if (fs::exists(fs::symlink_status(exact, ec))) {
            current = exact;
        } else {
            bool found = false;
            for (fs::directory_iterator it(current, ec), last; !ec && it != last; it.increment(ec)) {
                // "Skins\BLUE.bmp" finds "skins/blue.bmp" this way. If several names differ only
                // in case, the one listed first is taken, and that order is unspecified.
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

Result<fs::path> resolveInside(const fs::path& folder, std::string_view name) {
    const std::string rel = toSlashes(name);
    auto refuse = [&](const char* why) {
        return fail(ErrorCode::InvalidInput, "the file name '" + std::string(name) + "' " + why);
    };
    if (rel.find('\0') != std::string::npos) return refuse("holds a zero byte");
    if (!rel.empty() && rel.front() == '/') return refuse("is an absolute path");
    if (rel.size() >= 2 && rel[1] == ':' && ((rel[0] >= 'A' && rel[0] <= 'Z') || (rel[0] >= 'a' && rel[0] <= 'z'))) {
        return refuse("starts with a drive letter");
    }
    for (std::size_t start = 0; start <= rel.size();) {
        std::size_t end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        // Compares the whole component, so "..a" and "a..b" remain valid names.
        if (rel.compare(start, end - start, "..") == 0) return refuse("leads out of its folder with '..'");
        start = end + 1;
    }
    const std::optional<fs::path> found = findPathIgnoreCase(folder, rel);
    if (!found) return folder / rel;
    // A link on the way may still point elsewhere: compare where it really is.
    std::error_code ec;
    // The folder may itself be reached through a link, so both sides are resolved before they are
    // compared.
    const fs::path realFolder = fs::weakly_canonical(folder, ec);
    if (ec) return refuse("cannot be checked against its folder");
    const fs::path real = fs::weakly_canonical(*found, ec);
    if (ec) return refuse("cannot be checked against its folder");
    // Against "/srv/cfg", "/srv/cfg/a.ini" gives "a.ini" and "/srv/cfg2/a.ini" gives
    // "../cfg2/a.ini". Comparing components keeps the shared text prefix from passing as inside.
    const fs::path inside = real.lexically_relative(realFolder);
    if (inside.empty() || *inside.begin() == "..") return refuse("leads out of its folder through a link");
    return *found;
}

}  // namespace isp::config
