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

// What the two readers hand out, in either form: nothing before Clipboard_Init.
std::optional<std::string> watchedText() {
    if (sPasteboard == nullptr) {
        return std::nullopt;
    }
    return sPasteboard->stringForType(tovra::platform::kPasteboardTypeString);
}

std::vector<std::string> watchedPaths() {
    return sPasteboard != nullptr ? tovra::filePathsOn(*sPasteboard) : std::vector<std::string>{};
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

// On a Mac the two readers answer with platform objects under deferred release, made by the
// pasteboard from the same contents that the text forms below hand out.

TovraObject Clipboard_GetText(void) {
    const std::optional<std::string> text = watchedText();
    if (!text) {
        return nullptr;
    }
    return reinterpret_cast<TovraObject>(sPasteboard->handOutString(*text));
}

TovraObject Clipboard_GetFiles(void) {
    // Before Clipboard_Init the platform's pasteboard still makes the empty array.
    tovra::platform::Pasteboard& pasteboard = tovra::platform::currentPlatform().pasteboard();
    return reinterpret_cast<TovraObject>(pasteboard.handOutStringArray(watchedPaths()));
}

#else

const char* Clipboard_GetText(void) {
    const std::optional<std::string> text = watchedText();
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
    paths = watchedPaths();
    list.clear();
    for (const std::string& path : paths) {
        list.push_back(path.c_str());
    }
    list.push_back(nullptr);
    return list.data();
}

#endif

}  // extern "C"
