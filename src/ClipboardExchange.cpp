// Plain text and file lists between the host and the general pasteboard, as UTF-8 text. Every call
// fetches the pasteboard afresh; nothing is kept between calls but the returned text.
#include <optional>
#include <string>
#include <vector>

#include "Diagnostics.h"
#include "Messages.h"
#include "PasteboardFiles.h"
#include "ReturnedText.h"
#include "TovraAppKit/TovraAppKit.h"

namespace {

using tovra::platform::Pasteboard;
using tovra::platform::Url;

Pasteboard& generalPasteboard() {
    return tovra::platform::currentPlatform().pasteboard();
}

}  // namespace

extern "C" {

const char* GetClipboardText(void) {
    std::optional<std::string> text =
        generalPasteboard().stringForType(tovra::platform::kPasteboardTypeString);
    if (!text) {
        return nullptr;
    }
    thread_local tovra::ReturnedText returned;
    return returned.keep(std::move(*text));
}

void SetClipboardText(const char* text) {
    if (text == nullptr) {
        return;
    }
    // Text that does not convert leaves the clipboard as it was: clearing first would destroy
    // what the user had copied and put nothing in its place.
    generalPasteboard().replaceWithUtf8String(text, tovra::platform::kPasteboardTypeString);
}

void ClearClipboard(void) {
    generalPasteboard().clearContents();
}

const char* GetClipboardFiles(void) {
    std::optional<std::string> joined = tovra::joinedFilePathsOn(generalPasteboard());
    if (!joined) {
        return nullptr;
    }
    thread_local tovra::ReturnedText returned;
    return returned.keep(std::move(*joined));
}

void SetClipboardFiles(const char* const* paths, int count) {
    Pasteboard& pasteboard = generalPasteboard();
    if (paths == nullptr || count <= 0) {
        pasteboard.clearContents();
        return;
    }
    tovra::platform::Urls& urls = pasteboard.urls();
    std::vector<Url> kept;
    kept.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (paths[i] == nullptr) {
            continue;
        }
        const std::optional<std::string> path = urls.stringWithUtf8(paths[i]);
        if (!path || path->empty()) {
            continue;
        }
        std::optional<Url> url = urls.fileUrlWithPath(*path);
        if (!url) {
            continue;
        }
        tovra::logLine(tovra::messages::kFileToClipboard, *path);
        kept.push_back(std::move(*url));
    }
    if (kept.empty()) {
        pasteboard.clearContents();
        return;
    }
    // The clear and the write in one step, so that a write the platform cannot serve leaves the
    // clipboard as it was. A refused write goes unnoticed: the count line is logged all the same.
    pasteboard.replaceWithUrls(kept);
    tovra::logLine(tovra::messages::kFilesWritten, static_cast<unsigned long>(kept.size()));
}

}  // extern "C"
