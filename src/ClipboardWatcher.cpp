// The clipboard watcher: the library's only state. A change is told by the pasteboard's change
// count alone; the contents are never read to find one.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "PasteboardFiles.h"
#include "Platform.h"
#include "ReturnedText.h"
#include "TovraAppKit/TovraAppKit.h"

namespace {

// Null until Clipboard_Init: the watcher is not initialised.
tovra::platform::Pasteboard* sPasteboard = nullptr;
// The change count when last baselined or polled.
std::int64_t sLastChangeCount = 0;

// The readers' contents: none before Clipboard_Init.
std::optional<std::string> currentText() {
    if (sPasteboard == nullptr) {
        return std::nullopt;
    }
    return sPasteboard->stringForType(tovra::platform::kPasteboardTypeString);
}

std::vector<std::string> currentFiles() {
    if (sPasteboard == nullptr) {
        return {};
    }
    return tovra::filePathsOn(*sPasteboard);
}

}  // namespace

extern "C" {

void Clipboard_Init(void) {
    // The platform's pasteboard is a service that lives as long as the process: nothing to
    // release when it is taken again.
    sPasteboard = &tovra::platform::currentPlatform().pasteboard();
    sLastChangeCount = sPasteboard->changeCount();
}

bool Clipboard_HasChanged(void) {
    const std::int64_t count = sPasteboard != nullptr ? sPasteboard->changeCount() : 0;
    if (count == sLastChangeCount) {
        return false;
    }
    sLastChangeCount = count;
    return true;
}

#if defined(__APPLE__)

// On a Mac the two readers answer with platform objects under deferred release.

TovraObject Clipboard_GetText(void) {
    const std::optional<std::string> text = currentText();
    if (!text) {
        return nullptr;
    }
    return reinterpret_cast<TovraObject>(sPasteboard->handOutString(*text));
}

TovraObject Clipboard_GetFiles(void) {
    tovra::platform::Pasteboard& pasteboard =
        sPasteboard != nullptr ? *sPasteboard : tovra::platform::currentPlatform().pasteboard();
    return reinterpret_cast<TovraObject>(pasteboard.handOutStringArray(currentFiles()));
}

#else

const char* Clipboard_GetText(void) {
    const std::optional<std::string> text = currentText();
    if (!text) {
        return nullptr;
    }
    thread_local tovra::ReturnedText returned;
    return returned.keep(*text);
}

const char* const* Clipboard_GetFiles(void) {
    // The strings and the list of pointers to them live until this thread calls again.
    thread_local std::vector<std::string> paths;
    thread_local std::vector<const char*> list;
    list.clear();
    paths = currentFiles();
    for (const std::string& path : paths) {
        list.push_back(path.c_str());
    }
    list.push_back(nullptr);
    return list.data();
}

#endif

}  // extern "C"
