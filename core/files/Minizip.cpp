#include "core/files/Minizip.h"

#include <dlfcn.h>

#include <string>

namespace isp::config {

namespace {

constexpr const char* kSoname = "libminizip.so.1";

template <class F>
bool bind(void* handle, F& function, const char* name, std::string& failure) {
    function = reinterpret_cast<F>(dlsym(handle, name));
    if (function != nullptr) return true;
    const char* why = dlerror();
    failure = std::string("cannot find ") + name + " in " + kSoname + ": " + (why ? why : "no such symbol");
    return false;
}

Result<const Minizip*> load() {
    static Minizip functions{};
    void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        return fail(ErrorCode::Io, std::string("cannot load ") + kSoname + ": " + (why ? why : "unknown reason"));
    }
    std::string failure;
    Minizip& f = functions;
    const bool all = bind(handle, f.unzOpen64, "unzOpen64", failure) && bind(handle, f.unzClose, "unzClose", failure) &&
                     bind(handle, f.unzGetGlobalInfo64, "unzGetGlobalInfo64", failure) &&
                     bind(handle, f.unzGoToFirstFile, "unzGoToFirstFile", failure) &&
                     bind(handle, f.unzGoToNextFile, "unzGoToNextFile", failure) &&
                     bind(handle, f.unzGetCurrentFileInfo64, "unzGetCurrentFileInfo64", failure) &&
                     bind(handle, f.unzOpenCurrentFile, "unzOpenCurrentFile", failure) &&
                     bind(handle, f.unzReadCurrentFile, "unzReadCurrentFile", failure) &&
                     bind(handle, f.unzCloseCurrentFile, "unzCloseCurrentFile", failure) &&
                     bind(handle, f.zipOpen64, "zipOpen64", failure) && bind(handle, f.zipClose, "zipClose", failure) &&
                     bind(handle, f.zipOpenNewFileInZip4_64, "zipOpenNewFileInZip4_64", failure) &&
                     bind(handle, f.zipWriteInFileInZip, "zipWriteInFileInZip", failure) &&
                     bind(handle, f.zipCloseFileInZip, "zipCloseFileInZip", failure);
    if (!all) return fail(ErrorCode::Io, std::move(failure));
    return &functions;
}

}  // namespace

const Result<const Minizip*>& LoadMinizip() {
    static const Result<const Minizip*> loaded = load();
    return loaded;
}

}  // namespace isp::config
