#include "GnomePasteboard.h"
#include "Url.h"
#include "Utf8.h"

namespace tovra::gnome {

std::optional<platform::Url> GnomeUrls::urlWithString(const std::string& text) {
    if (!common::isWellFormedUrl(text)) {
        return std::nullopt;
    }
    return platform::Url{text};
}

std::optional<platform::Url> GnomeUrls::fileUrlWithPath(const std::string& path) {
    std::optional<std::string> url = common::fileUrlFromPath(path);
    if (!url) {
        return std::nullopt;
    }
    return platform::Url{std::move(*url)};
}

bool GnomeUrls::isFileUrl(const platform::Url& url) {
    return common::isFileUrl(url.text);
}

std::optional<std::string> GnomeUrls::path(const platform::Url& url) {
    return common::urlPath(url.text);
}

std::optional<std::string> GnomeUrls::stringWithUtf8(const char* bytes) {
    if (bytes == nullptr || !platform::isValidUtf8(bytes)) {
        return std::nullopt;
    }
    return std::string(bytes);
}

std::int64_t GnomePasteboard::changeCount() {
    return 0;
}

std::vector<platform::PasteboardItem> GnomePasteboard::items() {
    return {};
}

std::optional<std::string> GnomePasteboard::stringForType(std::string_view) {
    return std::nullopt;
}

void GnomePasteboard::clearContents() {}

bool GnomePasteboard::setStringForType(const std::string&, std::string_view) {
    return false;
}

bool GnomePasteboard::writeUrls(const std::vector<platform::Url>&) {
    return false;
}

}  // namespace tovra::gnome
