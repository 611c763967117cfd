// The control API of the clipboard: copies as another application makes them, and what the
// library wrote.
#include <exception>
#include <string>

#include "ControlSupport.h"
#include "Saturating.h"
#include "TovraAppKit/TovraVirtualDesktop.h"
#include "VirtualPlatform.h"

namespace {

using namespace tovra::virtualdesktop;
using nlohmann::ordered_json;

}  // namespace

extern "C" {

bool TovraVD_CopyToClipboard(const char* itemsJson) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    return applyText(itemsJson, "no clipboard items", [](const std::string& text) {
        // Parsed and converted before the session lock is taken or the clipboard touched, so text
        // that throws here changes nothing.
        std::vector<tovra::platform::PasteboardItem> items =
            itemsFromJson(ordered_json::parse(text));
        // Held across the read, the change and the save, so that another process sharing the
        // session file does not save its own clipboard in between.
        const SessionLock lock;
        ClipboardState& clipboard = currentClipboard();
        // A full copy, because the items and the change count are both overwritten below and must
        // go back together when the change is not accepted.
        const ClipboardState before = clipboard;
        clipboard.items = std::move(items);
        clipboard.changeCount = saturatingIncrement(clipboard.changeCount);
        if (std::optional<std::string> failure = clipboardChanged()) {
            clipboard = before;
            // Returning false makes applyText leave this message in place; on true it clears the
            // last error.
            desktop().lastError = *failure;
            return false;
        }
        return true;
    });
}

const char* TovraVD_ClipboardItems(void) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    // ordered_json writes keys in the order they were inserted, where plain nlohmann::json would
    // sort them.
    return keepText<&TovraVD_ClipboardItems>(
        itemsToJson<ordered_json>(currentClipboard().items).dump());
}

int64_t TovraVD_ClipboardChangeCount(void) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    return currentClipboard().changeCount;
}

void TovraVD_SetClipboardRefusesWrites(bool refuses) {
    if (controlRefused()) {
        return;
    }
    const DesktopLock desktopLock;
    const SessionLock lock;
    currentClipboard().refusesWrites = refuses;
    (void)clipboardChanged();  // a failure is tried again, and reported, by the save at exit
}

}  // extern "C"
