/*
 * Turns text and paths into URLs and back through the shared URL helpers, giving std::nullopt for
 * what those refuse, and answers clipboard calls without touching a selection: each logs one line
 * saying that the clipboard is not offered, then reports zero, nothing or false where it has a
 * result to return.
 */
#include "X11Pasteboard.h"

#include "Url.h"
#include "Utf8.h"
#include "X11Unoffered.h"

namespace tovra::x11 {

using platform::Url;

std::optional<Url> X11Urls::urlWithString(const std::string& text) {
    if (!common::isWellFormedUrl(text)) {
        return std::nullopt;
    }
    return Url{text};
}

std::optional<Url> X11Urls::fileUrlWithPath(const std::string& path) {
    std::optional<std::string> url = common::fileUrlFromPath(path);
    if (!url) {
        return std::nullopt;
    }
    return Url{std::move(*url)};
}

bool X11Urls::isFileUrl(const Url& url) {
    return common::isFileUrl(url.text);
}

std::optional<std::string> X11Urls::path(const Url& url) {
    return common::urlPath(url.text);
}

std::optional<std::string> X11Urls::stringWithUtf8(const char* bytes) {
    // The null test comes first, since neither the UTF-8 scan nor the std::string constructor can
    // take a null pointer.
    if (bytes == nullptr || !platform::isValidUtf8(bytes)) {
        return std::nullopt;
    }
    return std::string(bytes);
}

std::int64_t X11Pasteboard::changeCount() {
    logNotOffered("the clipboard");
    // The count stays constant, so a caller that compares two readings sees no change.
    return 0;
}

std::vector<platform::PasteboardItem> X11Pasteboard::items() {
    logNotOffered("the clipboard");
    return {};
}

std::optional<std::string> X11Pasteboard::stringForType(std::string_view) {
    logNotOffered("the clipboard");
    return std::nullopt;
}

void X11Pasteboard::clearContents() {
    logNotOffered("the clipboard");
}

bool X11Pasteboard::setStringForType(const std::string&, std::string_view) {
    logNotOffered("the clipboard");
    return false;
}

bool X11Pasteboard::writeUrls(const std::vector<Url>&) {
    logNotOffered("the clipboard");
    return false;
}

}  // namespace tovra::x11
