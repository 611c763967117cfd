/*
 * Adapts the shared URL and UTF-8 helpers to the platform's Urls interface, turning input they
 * reject into an empty optional.
 */
#include "WaylandUrls.h"

#include "Url.h"
#include "Utf8.h"

namespace tovra::wayland {

std::optional<platform::Url> WaylandUrls::urlWithString(const std::string& text) {
    if (!common::isWellFormedUrl(text)) {
        return std::nullopt;
    }
    return platform::Url{text};
}

std::optional<platform::Url> WaylandUrls::fileUrlWithPath(const std::string& path) {
    std::optional<std::string> url = common::fileUrlFromPath(path);
    if (!url) {
        return std::nullopt;
    }
    return platform::Url{std::move(*url)};
}

bool WaylandUrls::isFileUrl(const platform::Url& url) {
    return common::isFileUrl(url.text);
}

std::optional<std::string> WaylandUrls::path(const platform::Url& url) {
    return common::urlPath(url.text);
}

// Expects NUL-terminated bytes. Null is tested first, since neither the check nor std::string
// should be handed it; invalid UTF-8 gives nothing, not a repaired string.
std::optional<std::string> WaylandUrls::stringWithUtf8(const char* bytes) {
    if (bytes == nullptr || !platform::isValidUtf8(bytes)) {
        return std::nullopt;
    }
    return std::string(bytes);
}

}  // namespace tovra::wayland
