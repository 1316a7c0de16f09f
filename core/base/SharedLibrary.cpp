/*
 * Opens the library once, in the constructor, and resolves names against that handle, keeping the
 * first failure as text instead of throwing.
 */
#include "core/base/SharedLibrary.h"

#include <dlfcn.h>

namespace isp {

SharedLibrary::SharedLibrary(const char* soname) : soname_(soname) {
    // RTLD_LOCAL: its symbols serve only the lookups below.
    handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        failure_ = "cannot load " + soname_ + (why != nullptr ? std::string(": ") + why : std::string());
    }
}

void* SharedLibrary::lookup(const char* name) {
    if (handle_ == nullptr) return nullptr;
    dlerror();
    void* symbol = dlsym(handle_, name);
    // Keeps the first failure only; later missing names still return null.
    if (symbol == nullptr && failure_.empty()) failure_ = soname_ + " has no function " + name;
    return symbol;
}

}  // namespace isp
