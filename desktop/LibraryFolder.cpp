#include "LibraryFolder.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>

namespace tovra::desktop {

namespace {

// The file mapped at address, from the kernel's record of this process's mappings: absolute
// and independent of the working folder.
std::string mappedFileAt(const void* address) {
    std::ifstream maps("/proc/self/maps");
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        fields >> std::hex >> start >> dash >> end;
        if (at < start || at >= end) {
            continue;
        }
        const std::size_t slash = line.find('/');
        return slash == std::string::npos ? std::string() : line.substr(slash);
    }
    return {};
}

std::string folderOf(const std::string& file) {
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : file.substr(0, slash);
}

std::string resolveLibraryFolder() {
    static const char anchor = 0;
    // The loader's name is absolute whenever it found us by a search path or an absolute name;
    // only a relative name given to dlopen needs the kernel's record of the mapping.
    Dl_info info{};
    std::string file;
    if (dladdr(&anchor, &info) != 0 && info.dli_fname != nullptr && info.dli_fname[0] == '/') {
        file = info.dli_fname;
    } else {
        file = mappedFileAt(&anchor);
    }
    if (file.empty() && info.dli_fname != nullptr) {
        // No /proc: the loader's name, resolved while the working folder is still the one the
        // host loaded us from.
        const std::unique_ptr<char, decltype(&free)> real(realpath(info.dli_fname, nullptr), &free);
        if (real) {
            file = real.get();
        }
    }
    return !file.empty() && file.front() == '/' ? folderOf(file) : std::string();
}

// Resolved as the library loads, before any host code can change the working folder.
__attribute__((constructor)) void resolveAtLoad() {
    libraryFolder();
}

}  // namespace

const std::string& libraryFolder() {
    static const std::string folder = resolveLibraryFolder();
    return folder;
}

}  // namespace tovra::desktop
