/*
 * Finds a desktop module by name below the library's own folder, opens it, and calls its entry
 * function for a table that is checked before its functions are used. Each failure comes back as a
 * null module with the reason in words.
 */
#include "ModuleLoader.h"

#include <dlfcn.h>

#include "LibraryFolder.h"

namespace tovra::desktop {

// An unknown folder stays empty, since adding "/tovra" to it would name a folder at the root of
// the file system.
std::string privateFolder() {
    const std::string& folder = libraryFolder();
    return folder.empty() ? std::string() : folder + "/tovra";
}

LoadedModule loadModule(const std::string& name) {
    const std::string folder = privateFolder();
    if (folder.empty()) {
        return {nullptr, "the library's own folder is unknown"};
    }
    const std::string path = folder + "/desktops/" + name + ".so";
    // Local: a module's symbols never resolve another module's or the host's.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        return {nullptr, error != nullptr ? error : "cannot load " + path};
    }
    using Entry = const platform::DesktopModule* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(handle, "tovra_desktop_module"));
    const platform::DesktopModule* module = entry != nullptr ? entry() : nullptr;
    // The version is compared before the function pointers, because the layout of the fields after
    // it is only known once it agrees.
    if (module == nullptr || module->version != platform::kDesktopModuleVersion ||
        module->probe == nullptr || module->platform == nullptr ||
        module->joinForkRegistry == nullptr) {
        dlclose(handle);
        return {nullptr, path + " is not a desktop module of this library's version"};
    }
    module->joinForkRegistry(common::forkRegistry());
    return {module, {}};
}

}  // namespace tovra::desktop
