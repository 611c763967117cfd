// The virtual pasteboard follows the platform's: the change count goes up when the contents are
// replaced (a clear, another application's copy), never on a read or on writes into the cleared
// contents.
#include "VirtualClipboard.h"

#include <algorithm>

#include "Desktop.h"
#include "ScenarioField.h"
#include "Url.h"
#include "Utf8.h"

namespace tovra::virtualdesktop {

namespace {

using platform::PasteboardItem;
using platform::Url;

// A clear goes to the session file with the write that fills the cleared contents, so that a
// watcher in another process never reads the emptied clipboard as the new copy. A clear that no
// write follows is saved with this process's next clipboard operation, or at exit.
bool clearUnsaved = false;

// A clear saved late gives way to a copy that another process saved since: that copy is newer.
void saveClear() {
    clearUnsaved = false;
    Desktop& d = desktop();
    const std::optional<ClipboardState> saved = clipboardSavedByOthers();
    if (saved && saved->changeCount >= d.clipboard.changeCount) {
        refreshClipboardFromSession(d);
    } else {
        (void)saveSession();  // a failure is tried again, and reported, by the save at exit
    }
}

// The clipboard that a write fills: the one just cleared, if so, or else the current one.
ClipboardState& clipboardToWrite() {
    return clearUnsaved ? desktop().clipboard : currentClipboard();
}

// A write into the clipboard under the session lock; refused by a fault or the refuses-writes
// switch, and saved at once otherwise.
template <typename Fill>
bool writeToPasteboard(const char* operation, Fill&& fill) {
    if (desktop().faults.enter(operation).noResult()) {
        return false;
    }
    const SessionLock lock;
    ClipboardState& clipboard = clipboardToWrite();
    if (clipboard.refusesWrites) {
        return false;
    }
    // A write that other processes cannot see is refused, not reported as done.
    const ClipboardState before = clipboard;
    const bool clearWasUnsaved = clearUnsaved;
    fill(clipboard);
    if (clipboardChanged()) {
        clipboard = before;
        clearUnsaved = clearWasUnsaved;
        return false;
    }
    return true;
}

}  // namespace

ClipboardState& currentClipboard() {
    Desktop& d = desktop();
    if (clearUnsaved) {
        SessionLock lock;
        saveClear();
    }
    refreshClipboardFromSession(d);
    return d.clipboard;
}

std::optional<std::string> clipboardChanged() {
    if (clearUnsaved) {
        // Written into contents cleared before another process's copy, this write came later:
        // it counts after that copy, so counts only go up.
        ClipboardState& clipboard = desktop().clipboard;
        if (const std::optional<ClipboardState> saved = clipboardSavedByOthers()) {
            clipboard.changeCount =
                std::max(clipboard.changeCount, saturatingIncrement(saved->changeCount));
        }
        clearUnsaved = false;
    }
    return saveSession();
}

std::optional<Url> VirtualUrls::urlWithString(const std::string& text) {
    const DesktopLock desktopLock;
    if (desktop().faults.enter("urlWithString").noResult() || !common::isWellFormedUrl(text)) {
        return std::nullopt;
    }
    return Url{text};
}

std::optional<Url> VirtualUrls::fileUrlWithPath(const std::string& path) {
    const DesktopLock desktopLock;
    if (desktop().faults.enter("fileUrlWithPath").noResult()) {
        return std::nullopt;
    }
    std::optional<std::string> url = common::fileUrlFromPath(path);
    if (!url) {
        return std::nullopt;
    }
    return Url{std::move(*url)};
}

bool VirtualUrls::isFileUrl(const Url& url) {
    const DesktopLock desktopLock;
    return !desktop().faults.enter("isFileUrl").noResult() && common::isFileUrl(url.text);
}

std::optional<std::string> VirtualUrls::path(const Url& url) {
    const DesktopLock desktopLock;
    if (desktop().faults.enter("urlPath").noResult()) {
        return std::nullopt;
    }
    return common::urlPath(url.text);
}

std::optional<std::string> VirtualUrls::stringWithUtf8(const char* bytes) {
    const DesktopLock desktopLock;
    if (desktop().faults.enter("stringWithUtf8").noResult() || bytes == nullptr ||
        !platform::isValidUtf8(bytes)) {
        return std::nullopt;
    }
    return std::string(bytes);
}

std::int64_t VirtualPasteboard::changeCount() {
    const DesktopLock desktopLock;
    desktop().faults.enter("changeCount");
    return currentClipboard().changeCount;
}

std::vector<PasteboardItem> VirtualPasteboard::items() {
    const DesktopLock desktopLock;
    if (desktop().faults.enter("pasteboardItems").noResult()) {
        return {};
    }
    // The desktop keeps the Mac's names of the types (its scenarios and control API use them);
    // the library names them by MIME type.
    std::vector<PasteboardItem> items = currentClipboard().items;
    for (PasteboardItem& item : items) {
        for (auto& [type, value] : item.values) {
            type = platform::pasteboardTypeFromMac(type);
        }
    }
    return items;
}

std::optional<std::string> VirtualPasteboard::stringForType(std::string_view type) {
    const DesktopLock desktopLock;
    if (desktop().faults.enter("stringForType").noResult()) {
        return std::nullopt;
    }
    for (const PasteboardItem& item : currentClipboard().items) {
        if (std::optional<std::string> value =
                item.stringForType(platform::pasteboardTypeOnMac(type))) {
            return value;
        }
    }
    return std::nullopt;
}

void VirtualPasteboard::clearContents() {
    const DesktopLock desktopLock;
    desktop().faults.enter("clearContents");
    const SessionLock lock;
    ClipboardState& clipboard = currentClipboard();
    clipboard.items.clear();
    clipboard.changeCount = saturatingIncrement(clipboard.changeCount);
    clearUnsaved = true;
}

bool VirtualPasteboard::setStringForType(const std::string& value, std::string_view type) {
    const DesktopLock desktopLock;
    return writeToPasteboard("setStringForType", [&](ClipboardState& clipboard) {
        if (clipboard.items.empty()) {
            clipboard.items.emplace_back();
        }
        auto& values = clipboard.items.front().values;
        const std::string_view kept = platform::pasteboardTypeOnMac(type);
        std::erase_if(values, [&](const auto& entry) { return entry.first == kept; });
        values.emplace_back(std::string(kept), value);
    });
}

bool VirtualPasteboard::writeUrls(const std::vector<Url>& urls) {
    const DesktopLock desktopLock;
    return writeToPasteboard("writeUrls", [&](ClipboardState& clipboard) {
        for (const Url& url : urls) {
            PasteboardItem& item = clipboard.items.emplace_back();
            if (common::isFileUrl(url.text)) {
                item.values.emplace_back(
                    platform::pasteboardTypeOnMac(platform::kPasteboardTypeFileUrl), url.text);
            }
            item.values.emplace_back(platform::pasteboardTypeOnMac(platform::kPasteboardTypeUrl),
                                     url.text);
        }
    });
}

void loadClipboard(ClipboardState& state, const nlohmann::ordered_json& scenario) {
    state = ClipboardState{};
    if (!scenario.contains("clipboard")) {
        return;
    }
    const Field<nlohmann::ordered_json> clipboard(scenario["clipboard"], "clipboard");
    clipboard.requireObject();
    if (clipboard.has("items")) {
        const Field<nlohmann::ordered_json> items = clipboard.at("items");
        try {
            state.items = itemsFromJson(items.json());
        } catch (const std::invalid_argument& error) {
            items.fail(error.what());
        }
    }
    state.changeCount = clipboard.get("change_count", std::int64_t{0});
    state.refusesWrites = clipboard.get("refuses_writes", false);
}

void describeClipboard(const ClipboardState& state, nlohmann::ordered_json& scenario) {
    scenario["clipboard"] = {{"items", itemsToJson<nlohmann::ordered_json>(state.items)},
                             {"change_count", state.changeCount},
                             {"refuses_writes", state.refusesWrites}};
}

}  // namespace tovra::virtualdesktop
