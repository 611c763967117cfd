// The control API of the clipboard: copies as another application makes them, and what the
// library wrote.
#include <exception>
#include <string>

#include "TovraVirtualDesktop.h"
#include "VirtualPlatform.h"

namespace {

using namespace tovra::virtualdesktop;
using nlohmann::ordered_json;

}  // namespace

extern "C" {

bool TovraVD_CopyToClipboard(const char* itemsJson) {
    Desktop& d = desktop();
    if (itemsJson == nullptr) {
        d.lastError = "no clipboard items";
        return false;
    }
    try {
        std::vector<tovra::platform::PasteboardItem> items =
            itemsFromJson(ordered_json::parse(itemsJson));
        const SessionLock lock;
        ClipboardState& clipboard = currentClipboard();
        clipboard.items = std::move(items);
        ++clipboard.changeCount;
        clipboardChanged();
        d.lastError.clear();
        return true;
    } catch (const std::exception& error) {
        d.lastError = error.what();
        return false;
    }
}

const char* TovraVD_ClipboardItems(void) {
    thread_local std::string kept;
    kept = itemsToJson<ordered_json>(currentClipboard().items).dump();
    return kept.c_str();
}

int64_t TovraVD_ClipboardChangeCount(void) {
    return currentClipboard().changeCount;
}

void TovraVD_SetClipboardRefusesWrites(bool refuses) {
    const SessionLock lock;
    currentClipboard().refusesWrites = refuses;
    clipboardChanged();
}

}  // extern "C"
