// A system library the program loads when it first needs it rather than at
// start: a command that never talks to a device or reads a ZIP file (info,
// chips) then neither maps hidapi, libudev or libminizip nor runs their
// initialisers.
//
// The functions are looked up by name with the types of the library's own
// header, so a mismatch between the header and the code is a compile error
// as with ordinary linking. The library stays loaded until the program ends
// (its functions may still run from handlers at exit).
#pragma once

#include <string>

namespace isp {

class SharedLibrary {
public:
    // `soname`: the library's run-time name, as the linker would record it
    // ("libudev.so.1").
    explicit SharedLibrary(const char* soname);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Sets `function` to the library's function `name`; false, saying why in
    // failure(), when the library did not load or lacks it.
    template <class F>
    bool bind(F*& function, const char* name) {
        function = reinterpret_cast<F*>(lookup(name));
        return function != nullptr;
    }

    // Empty while every step succeeded; else what failed, for people.
    const std::string& failure() const { return failure_; }

private:
    void* lookup(const char* name);
    std::string soname_;
    void* handle_ = nullptr;
    std::string failure_;
};

}  // namespace isp
