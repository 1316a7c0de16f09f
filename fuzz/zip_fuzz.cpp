// Extraction of a settings package, on any bytes: it fails or succeeds, but
// nothing is ever written outside the private folder it unpacks into, no
// file beside that folder changes, and no link appears inside it.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/files/CUnzipper.h"
#include "fuzz/FuzzSupport.h"

namespace {

namespace fs = std::filesystem;

std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace isp;
    // scratch/package.zip, scratch/keep (a file beside the target), scratch/unpacked (the target).
    const fs::path& root = fuzz::scratch();
    const fs::path target = root / "unpacked";
    fuzz::check(static_cast<bool>(config::RemoveTreeNoFollow(target)), "cannot clear the target folder");
    const auto archive = fuzz::writeScratch("package.zip", data, size);
    static const std::string kKeep = "this file lies beside the target";
    static const fs::path keep = [&] {
        const auto path = fuzz::writeScratch("keep", reinterpret_cast<const std::uint8_t*>(kKeep.data()), kKeep.size());
        return path;
    }();

    {
        config::CUnzipper zip(archive);
        (void)zip.ExtractAll(target);
    }

    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(root, ec)) {
        const std::string name = entry.path().filename().string();
        fuzz::check(name == "package.zip" || name == "keep" || name == "unpacked", "a file appeared beside the target");
    }
    fuzz::check(contentOf(keep) == kKeep, "the file beside the target changed");
    fuzz::check(contentOf(archive).size() == size, "the archive changed");
    if (fs::exists(target, ec)) {
        fuzz::check(fs::is_directory(fs::symlink_status(target, ec)), "the target is no folder");
        for (auto it = fs::recursive_directory_iterator(target, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            const fs::file_status st = fs::symlink_status(it->path(), ec);
            fuzz::check(fs::is_directory(st) || fs::is_regular_file(st), "a link or special file was unpacked");
        }
    }
    return 0;
}
