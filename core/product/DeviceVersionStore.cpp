/*
 * Chooses where the version file lives and reads or writes a single number in it. The choice is
 * made once, when forThisProgram builds the store, and later reads and writes use that path.
 * Folders are created only on a write, so a read leaves the disk unchanged.
 */
#include "core/product/DeviceVersionStore.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "core/files/IniFile.h"

namespace isp::config {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSection = "DeviceVersion";
constexpr const char* kKey = "Version";

std::string envOrEmpty(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// The state folder the XDG rules name, "" when neither the variable nor a home folder is known.
fs::path stateFolder(const std::string& xdgStateHome, const std::string& home) {
    // A relative XDG_STATE_HOME is invalid under the XDG base-directory rules and is ignored.
    if (!xdgStateHome.empty() && xdgStateHome.front() == '/') return fs::path(xdgStateHome) / "isptool";
    std::string h = home;
    if (h.empty()) {
        // The password database stands in when HOME is unset or empty.
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) h = pw->pw_dir;
    }
    if (h.empty()) return {};
    return fs::path(h) / ".local" / "state" / "isptool";
}

// mkdir -p with mode 0700 for the folders it creates.
bool makePrivateFolders(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return true;
    // Parents are made first, as mkdir creates one level only. The comparison stops the recursion
    // at a root, which is its own parent.
    if (folder.has_parent_path() && folder.parent_path() != folder && !makePrivateFolders(folder.parent_path())) {
        return false;
    }
    // EEXIST counts as success because another process may create the folder after the check
    // above.
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

fs::path thisProgramFile() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p;
}

fs::path DeviceVersionStore::locate(const fs::path& programFile, const std::string& xdgStateHome,
                                    const std::string& home) {
    // An empty result here means the link could not be read, and the state folder is tried next.
    const fs::path program = programFile.empty() ? thisProgramFile() : programFile;
    if (!program.empty()) {
        // A bare program name has no parent path, so the current folder is tested instead.
        const fs::path folder = program.parent_path().empty() ? fs::path(".") : program.parent_path();
        if (::access(folder.c_str(), W_OK) == 0) return folder / kFileName;
    }
    const fs::path state = stateFolder(xdgStateHome, home);
    // With no home folder known either, the bare file name is relative to the current folder.
    return state.empty() ? fs::path(kFileName) : state / kFileName;
}

DeviceVersionStore DeviceVersionStore::forThisProgram() {
    return DeviceVersionStore(locate({}, envOrEmpty("XDG_STATE_HOME"), envOrEmpty("HOME")));
}

std::int32_t DeviceVersionStore::ReadStoredDeviceVersion() const {
    // A file that fails to load is treated as an empty one, so the caller sees no error.
    return IniFile::load(file_).value_or(IniFile()).getInt(kSection, kKey);
}

Status DeviceVersionStore::StoreDeviceVersion(std::int32_t version) const {
    const fs::path folder = file_.parent_path();
    if (!folder.empty() && !makePrivateFolders(folder)) {
        return std::unexpected(errnoError("Cannot create the folder", folder, errno));
    }
    return WriteProfileString(file_, kSection, kKey, std::to_string(version));
}

}  // namespace isp::config
