#pragma once
// The local files that a pasteboard names, shared by the exchange and the watcher: each item's
// file-URL string, parsed, kept only when it is a file URL with a path.
#include <optional>
#include <string>
#include <vector>

#include "Platform.h"

namespace tovra {

inline std::vector<std::string> filePathsOn(platform::Pasteboard& pasteboard) {
    if (std::optional<std::vector<std::string>> paths = pasteboard.filePaths()) {
        return std::move(*paths);
    }
    platform::Urls& urls = pasteboard.urls();
    std::vector<std::string> paths;
    for (const platform::PasteboardItem& item : pasteboard.items()) {
        const std::optional<std::string> text =
            item.stringForType(platform::kPasteboardTypeFileUrl);
        if (!text) {
            continue;
        }
        const std::optional<platform::Url> url = urls.urlWithString(*text);
        // Only file URLs name local files: the path of a remote URL would pass for one.
        if (!url || !urls.isFileUrl(*url)) {
            continue;
        }
        if (std::optional<std::string> path = urls.path(*url)) {
            paths.push_back(std::move(*path));
        }
    }
    return paths;
}

}  // namespace tovra
