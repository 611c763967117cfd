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

// The same paths joined by '\n'; none when there are none.
inline std::optional<std::string> joinedFilePathsOn(platform::Pasteboard& pasteboard) {
    if (std::optional<std::string> joined = pasteboard.joinedFilePaths()) {
        return joined->empty() ? std::nullopt : std::move(joined);
    }
    const std::vector<std::string> paths = filePathsOn(pasteboard);
    if (paths.empty()) {
        return std::nullopt;
    }
    std::string joined = paths.front();
    for (std::size_t i = 1; i < paths.size(); ++i) {
        joined += '\n';
        joined += paths[i];
    }
    return joined;
}

}  // namespace tovra
