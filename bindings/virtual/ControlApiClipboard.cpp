// The control API of the clipboard: copies as another application makes them, and what the
// library wrote.
#include <exception>
#include <string>

#include "ControlSupport.h"
#include "TovraAppKit/TovraVirtualDesktop.h"
#include "VirtualPlatform.h"

namespace {

using namespace tovra::virtualdesktop;
using nlohmann::ordered_json;

}  // namespace

extern "C" {

bool TovraVD_CopyToClipboard(const char* itemsJson) {
    return applyText(itemsJson, "no clipboard items", [](const std::string& text) {
        std::vector<tovra::platform::PasteboardItem> items =
            itemsFromJson(ordered_json::parse(text));
        const SessionLock lock;
        ClipboardState& clipboard = currentClipboard();
        clipboard.items = std::move(items);
        ++clipboard.changeCount;
        clipboardChanged();
        return true;
    });
}

const char* TovraVD_ClipboardItems(void) {
    return keepText<&TovraVD_ClipboardItems>(
        itemsToJson<ordered_json>(currentClipboard().items).dump());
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
