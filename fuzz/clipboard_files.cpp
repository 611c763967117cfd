// Clipboard file lists: every path that is UTF-8 and not empty comes back, made absolute, in
// order; the others are skipped; no path at all leaves no file on the clipboard.
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "TovraAppKit/TovraAppKit.h"
#include "TovraAppKit/TovraVirtualDesktop.h"

using namespace tovra::fuzz;

namespace {

std::string absolute(const std::string& path) {
    if (path.front() == '/') {
        return path;
    }
    const std::unique_ptr<char, void (*)(void*)> directory(getcwd(nullptr, 0), std::free);
    std::string made(directory.get());
    return made.back() == '/' ? made + path : made + "/" + path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TovraVD_SetLogEcho(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Paths one a line, each a C string; at most 16.
    std::vector<std::string> paths = split(bytesOf(data, size), '\n');
    if (paths.size() > 16) {
        paths.resize(16);
    }
    std::vector<const char*> list;
    std::string expected;
    for (std::string& path : paths) {
        list.push_back(path.c_str());
        const std::string given = asCString(path);
        if (!given.empty() && isUtf8(given)) {
            expected += (expected.empty() ? "" : "\n") + absolute(given);
        }
    }
    TovraVD_ClearLog();
    SetClipboardText("before");
    SetClipboardFiles(list.data(), static_cast<int>(list.size()));
    const char* files = GetClipboardFiles();
    if (expected.empty()) {
        check(files == nullptr, "no path that names a file leaves no file");
        check(GetClipboardText() == nullptr, "the clipboard is left empty");
    } else {
        check(files != nullptr && expected == files, "the paths read back as written");
    }
    return 0;
}
