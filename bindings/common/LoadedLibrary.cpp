/*
 * Opens a library and resolves names in it, keeping the reason for the first failure only.
 */
#include "LoadedLibrary.h"

#include <dlfcn.h>

namespace tovra::common {

namespace {

std::string lastError(const char* fallback) {
    // Null when no error is pending, as for a symbol whose value is null; the name then serves as
    // the reason.
    const char* error = dlerror();
    return error != nullptr ? error : fallback;
}

}  // namespace

LoadedLibrary::LoadedLibrary(const char* soname) : handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) {
        missing_ = lastError(soname);
    }
}

void* LoadedLibrary::address(const char* name) {
    if (handle_ == nullptr) {
        return nullptr;
    }
    void* found = dlsym(handle_, name);
    if (found == nullptr && missing_.empty()) {
        missing_ = lastError(name);
    }
    return found;
}

}  // namespace tovra::common
