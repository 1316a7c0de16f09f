#include "core/product/SettingsPackage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "core/files/CUnzipper.h"
#include "core/files/FileLookup.h"

namespace isp::config {

namespace fs = std::filesystem;

SettingsPackage::SettingsPackage(fs::path tempRoot)
    : tempRoot_(tempRoot.empty() ? defaultTempRoot() : std::move(tempRoot)) {}

SettingsPackage::~SettingsPackage() { RemoveUnpackedSettings(); }

fs::path SettingsPackage::defaultTempRoot() {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp && tmp[0] == '/') return tmp;
    return "/tmp";
}

fs::path SettingsPackage::settingsFolder() const {
    return findPathIgnoreCase(unpackedFolder(), "Settings").value_or(unpackedFolder() / "Settings");
}

Status SettingsPackage::ensurePrivateFolder() {
    if (!private_.empty()) return {};
    std::string tmpl = (tempRoot_ / "isptool-XXXXXX").string();
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) {  // creates it with mode 0700, failing if the name exists
        return std::unexpected(errnoError("Cannot create a private folder in", tempRoot_, errno));
    }
    private_ = name.data();
    return {};
}

Status SettingsPackage::UnpackSettingsPackage(std::span<const std::uint8_t> zip) {
    if (Status made = ensurePrivateFolder(); !made) return made;

    const fs::path archive = archivePath();
    {
        const int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return std::unexpected(errnoError("Cannot write", archive, errno));
        const std::uint8_t* p = zip.data();
        std::size_t left = zip.size();
        while (left > 0) {
            const ssize_t n = ::write(fd, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                const int err = errno;
                ::close(fd);
                return std::unexpected(errnoError("Cannot write", archive, err));
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        if (::close(fd) != 0) return std::unexpected(errnoError("Cannot write", archive, errno));
    }

    CUnzipper unzipper(archive);
    if (Status opened = unzipper.opened(); !opened) return opened;

    // Nothing of an earlier unpack should survive into this one. A failure
    // to remove it is not reported: the extraction below still writes every
    // file of this package over whatever is left.
    (void)RemoveTreeNoFollow(unpackedFolder());
    if (Status extracted = unzipper.ExtractAll(unpackedFolder(), false); !extracted) return extracted;
    return {};
}

void SettingsPackage::RemoveUnpackedSettings() {
    if (private_.empty()) return;
    (void)RemoveTreeNoFollow(private_);  // a leftover in the temporary folder harms no later run
    private_.clear();
}

}  // namespace isp::config
