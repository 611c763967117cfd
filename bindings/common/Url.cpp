#include "Url.h"

#include <unistd.h>
#include <uriparser/Uri.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Utf8.h"

namespace tovra::common {

namespace {

// A parsed URL whose members are freed with it.
class ParsedUrl {
  public:
    explicit ParsedUrl(const std::string& text) {
        const char* errorPosition = nullptr;
        parsed_ = uriParseSingleUriA(&uri_, text.c_str(), &errorPosition) == URI_SUCCESS;
    }
    ~ParsedUrl() {
        if (parsed_) {
            uriFreeUriMembersA(&uri_);
        }
    }
    ParsedUrl(const ParsedUrl&) = delete;
    ParsedUrl& operator=(const ParsedUrl&) = delete;

    bool parsed() const { return parsed_; }
    const UriUriA& uri() const { return uri_; }

  private:
    UriUriA uri_{};
    bool parsed_ = false;
};

std::string_view rangeText(const UriTextRangeA& range) {
    if (range.first == nullptr || range.afterLast == nullptr) {
        return {};
    }
    return {range.first, static_cast<std::size_t>(range.afterLast - range.first)};
}

bool equalsIgnoringCase(std::string_view text, std::string_view lowerCase) {
    if (text.size() != lowerCase.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
        if (c != lowerCase[i]) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> absolutePath(const std::string& path) {
    if (path.front() == '/') {
        return path;
    }
    const std::unique_ptr<char, void (*)(void*)> directory(getcwd(nullptr, 0), std::free);
    if (!directory) {
        return std::nullopt;
    }
    std::string absolute(directory.get());
    if (absolute.back() != '/') {
        absolute += '/';
    }
    return absolute + path;
}

}  // namespace

bool isWellFormedUrl(const std::string& text) {
    return ParsedUrl(text).parsed();
}

std::optional<std::string> fileUrlFromPath(const std::string& path) {
    if (path.empty()) {
        return std::nullopt;
    }
    const std::optional<std::string> absolute = absolutePath(path);
    if (!absolute) {
        return std::nullopt;
    }
    // uriparser's bound: "file://" plus three characters for every byte, and the terminator.
    std::vector<char> url(7 + 3 * absolute->size() + 1);
    if (uriUnixFilenameToUriStringA(absolute->c_str(), url.data()) != URI_SUCCESS) {
        return std::nullopt;
    }
    return std::string(url.data());
}

bool isFileUrl(const std::string& url) {
    // In a well-formed URL the scheme is all that comes before the first colon, if no "/", "?"
    // or "#" comes first; a relative reference has none.
    const std::size_t end = url.find_first_of(":/?#");
    return end != std::string::npos && url[end] == ':' &&
           equalsIgnoringCase(std::string_view(url).substr(0, end), "file");
}

std::optional<std::string> urlPath(const std::string& url) {
    const ParsedUrl parsed(url);
    if (!parsed.parsed()) {
        return std::nullopt;
    }
    const UriUriA& uri = parsed.uri();
    const bool hasAuthority = uri.hostText.first != nullptr;
    if (uri.pathHead == nullptr) {
        if (uri.absolutePath) {
            return std::string("/");
        }
        return std::nullopt;
    }
    std::string path = hasAuthority || uri.absolutePath ? "/" : "";
    for (const UriPathSegmentA* segment = uri.pathHead; segment != nullptr;
         segment = segment->next) {
        if (segment != uri.pathHead) {
            path += '/';
        }
        path += rangeText(segment->text);
    }
    // Decoding only shortens the text; the terminator marks its new end.
    const char* end = uriUnescapeInPlaceExA(path.data(), URI_FALSE, URI_BR_DONT_TOUCH);
    path.resize(static_cast<std::size_t>(end - path.data()));
    // A decoded NUL names no file: passed on as C text, the path would end early.
    if (path.find('\0') != std::string::npos || !platform::isValidUtf8(path)) {
        return std::nullopt;
    }
    return path;
}

}  // namespace tovra::common
