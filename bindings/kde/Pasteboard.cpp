#include "KdeLog.h"
#include "KdePasteboard.h"
#include "Url.h"
#include "Utf8.h"

namespace tovra::kde {

namespace {

void refuse() {
    kdeLog("KDE: the clipboard is not served by this module yet; nothing was copied");
}

}  // namespace

std::optional<platform::Url> KdeUrls::urlWithString(const std::string& text) {
    if (!common::isWellFormedUrl(text)) {
        return std::nullopt;
    }
    return platform::Url{text};
}

std::optional<platform::Url> KdeUrls::fileUrlWithPath(const std::string& path) {
    std::optional<std::string> url = common::fileUrlFromPath(path);
    if (!url) {
        return std::nullopt;
    }
    return platform::Url{std::move(*url)};
}

bool KdeUrls::isFileUrl(const platform::Url& url) {
    return common::isFileUrl(url.text);
}

std::optional<std::string> KdeUrls::path(const platform::Url& url) {
    return common::urlPath(url.text);
}

std::optional<std::string> KdeUrls::stringWithUtf8(const char* bytes) {
    if (bytes == nullptr || !platform::isValidUtf8(bytes)) {
        return std::nullopt;
    }
    return std::string(bytes);
}

void KdePasteboard::clearContents() {
    refuse();
}

bool KdePasteboard::setStringForType(const std::string& /*value*/, std::string_view /*type*/) {
    return false;  // clearContents came first and said so
}

bool KdePasteboard::writeUrls(const std::vector<platform::Url>& /*urls*/) {
    return false;  // as setStringForType: clearContents came first and said so
}

}  // namespace tovra::kde
