#include "Url.h"

#include <unistd.h>
#include <uriparser/Uri.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "LoadedLibrary.h"
#include "LogPrefix.h"
#include "Utf8.h"

namespace tovra::common {

namespace {

constexpr char kLiburiparser[] = "liburiparser.so.1";

// The few uriparser functions this file calls, looked up once: few processes ever read or write a
// file list, so the library is not linked.
struct UriParser : FunctionTable {
    decltype(&uriParseSingleUriExA) parse = nullptr;
    decltype(&uriFreeUriMembersA) freeMembers = nullptr;
    decltype(&uriUnescapeInPlaceExA) unescape = nullptr;
    decltype(&uriUnixFilenameToUriStringA) fromFilename = nullptr;
};

void lookUpUriParser(LoadedLibrary& library, UriParser& api) {
    library.lookUp("uriParseSingleUriExA", api.parse);
    library.lookUp("uriFreeUriMembersA", api.freeMembers);
    library.lookUp("uriUnescapeInPlaceExA", api.unescape);
    library.lookUp("uriUnixFilenameToUriStringA", api.fromFilename);
    if (!library.usable()) {
        // Once: a host that polls the clipboard would otherwise log it on every read.
        const std::string line =
            prefixedLogLine("file URLs are neither read nor written: " + library.missing());
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
}

const UriParser& uriParser() {
    return functionTable(kLiburiparser, lookUpUriParser);
}

// A parsed URL whose members are freed with it.
class ParsedUrl {
  public:
    explicit ParsedUrl(std::string_view text) {
        const UriParser& api = uriParser();
        const char* errorPosition = nullptr;
        parsed_ = api.usable() && api.parse(&uri_, text.data(), text.data() + text.size(),
                                            &errorPosition) == URI_SUCCESS;
    }
    ~ParsedUrl() {
        if (parsed_) {
            uriParser().freeMembers(&uri_);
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

std::optional<std::string> absolutePath(const char* path) {
    if (path[0] == '/') {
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

// The characters of a path segment (RFC 3986 pchar without '%') and '/': a path made only of
// these and well-formed escapes parses as it is written.
constexpr std::array<bool, 256> plainPathCharacters() {
    std::array<bool, 256> plain{};
    for (const char c : std::string_view("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                         "0123456789-._~!$&'()*+,;=:@/")) {
        plain[static_cast<unsigned char>(c)] = true;
    }
    return plain;
}
constexpr std::array<bool, 256> kPlainPath = plainPathCharacters();

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// What a plain path's escapes decode to: the checks of the decoded bytes are needed only when one
// may give a NUL or a byte beyond ASCII.
enum class Escapes { kNone, kAscii, kOther };

struct PlainPath {
    std::string_view text;  // from the path's first '/', still encoded
    Escapes escapes = Escapes::kNone;
};

std::optional<Escapes> plainPathEscapes(std::string_view path) {
    Escapes escapes = Escapes::kNone;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (c == '%') {
            if (i + 2 >= path.size() || !isHexDigit(path[i + 1]) || !isHexDigit(path[i + 2])) {
                return std::nullopt;
            }
            const bool ascii = path[i + 1] >= '0' && path[i + 1] <= '7' &&
                               (path[i + 1] != '0' || path[i + 2] != '0');
            escapes = !ascii ? Escapes::kOther : std::max(escapes, Escapes::kAscii);
            i += 2;
        } else if (!kPlainPath[static_cast<unsigned char>(c)]) {
            return std::nullopt;
        }
    }
    return escapes;
}

// The path of a file URL of the common shape; none for any other shape.
std::optional<PlainPath> plainFilePath(std::string_view url) {
    std::string_view rest = url.substr(5);  // after "file:", which the caller checked
    if (rest.substr(0, 3) == "///") {
        rest.remove_prefix(2);
    } else if (rest.substr(0, 12) == "//localhost/") {
        rest.remove_prefix(11);
    } else {
        return std::nullopt;
    }
    const std::optional<Escapes> escapes = plainPathEscapes(rest);
    if (!escapes) {
        return std::nullopt;
    }
    return PlainPath{rest, *escapes};
}

// Decodes out's text from start on in place; false, out cut back to start, when the decoded
// bytes hold a NUL (as C text the path would end early) or are not UTF-8.
bool decodeTail(std::string& out, std::size_t start) {
    // The escapes only shorten the text; the string's terminator ends the work.
    const char* end = uriParser().unescape(out.data() + start, URI_FALSE, URI_BR_DONT_TOUCH);
    out.resize(static_cast<std::size_t>(end - out.data()));
    const std::string_view decoded = std::string_view(out).substr(start);
    if (decoded.find('\0') != std::string_view::npos || !platform::isValidUtf8(decoded)) {
        out.resize(start);
        return false;
    }
    return true;
}

// The shortcut: none when the file URL is not of the plain shape, else whether its path (never
// empty) was appended.
std::optional<bool> appendPlainFilePath(std::string_view url, std::string& out) {
    const std::optional<PlainPath> plain = plainFilePath(url);
    if (!plain) {
        return std::nullopt;
    }
    const std::size_t start = out.size();
    out += plain->text;
    switch (plain->escapes) {
        case Escapes::kNone:
            return true;
        case Escapes::kAscii: {
            const char* end =
                uriParser().unescape(out.data() + start, URI_FALSE, URI_BR_DONT_TOUCH);
            out.resize(static_cast<std::size_t>(end - out.data()));
            return true;
        }
        case Escapes::kOther:
            break;
    }
    return decodeTail(out, start);
}

}  // namespace

bool isWellFormedUrl(const std::string& text) {
    return ParsedUrl(text).parsed();
}

bool appendFileUrl(const char* path, std::string& out) {
    if (path == nullptr || path[0] == '\0' || !uriParser().usable()) {
        return false;
    }
    std::string relativeMadeAbsolute;
    const char* absolute = path;
    if (path[0] != '/') {
        std::optional<std::string> made = absolutePath(path);
        if (!made) {
            return false;
        }
        relativeMadeAbsolute = std::move(*made);
        absolute = relativeMadeAbsolute.c_str();
    }
    // uriparser's bound: "file://" plus three characters for every byte, and the terminator. The
    // URL is made in this thread's scratch buffer, grown but never cleared, so that the text kept
    // is only as long as the URL.
    thread_local std::vector<char> scratch;
    const std::size_t bound = 7 + 3 * std::strlen(absolute) + 1;
    if (scratch.size() < bound) {
        scratch.resize(bound);
    }
    if (uriParser().fromFilename(absolute, scratch.data()) != URI_SUCCESS) {
        return false;
    }
    out.append(scratch.data(), std::strlen(scratch.data()));
    return true;
}

std::optional<std::string> fileUrlFromPath(const std::string& path) {
    std::string url;
    if (!appendFileUrl(path.c_str(), url)) {
        return std::nullopt;
    }
    return url;
}

bool isFileUrl(std::string_view url) {
    // In a well-formed URL the scheme is all that comes before the first colon, if no "/", "?"
    // or "#" comes first; a relative reference has none. "file" holds none of them.
    return equalsIgnoringCase(url.substr(0, 5), "file:");
}

bool appendParsedUrlPath(std::string_view url, std::string& out) {
    const ParsedUrl parsed(url);
    if (!parsed.parsed()) {
        return false;
    }
    const UriUriA& uri = parsed.uri();
    const bool hasAuthority = uri.hostText.first != nullptr;
    const std::size_t start = out.size();
    if (uri.pathHead == nullptr) {
        if (uri.absolutePath) {
            out += '/';
            return true;
        }
        return false;
    }
    if (hasAuthority || uri.absolutePath) {
        out += '/';
    }
    for (const UriPathSegmentA* segment = uri.pathHead; segment != nullptr;
         segment = segment->next) {
        if (segment != uri.pathHead) {
            out += '/';
        }
        out += rangeText(segment->text);
    }
    return decodeTail(out, start);
}

std::optional<std::string> urlPath(const std::string& url) {
    std::string path;
    if (isFileUrl(url) && uriParser().usable()) {
        if (const std::optional<bool> found = appendPlainFilePath(url, path)) {
            return *found ? std::optional<std::string>(std::move(path)) : std::nullopt;
        }
    }
    if (!appendParsedUrlPath(url, path)) {
        return std::nullopt;
    }
    return path;
}

bool appendFileUrlPath(std::string_view url, std::string& out) {
    if (!isFileUrl(url) || !uriParser().usable()) {
        return false;
    }
    if (const std::optional<bool> found = appendPlainFilePath(url, out)) {
        return *found;
    }
    const std::size_t start = out.size();
    return appendParsedUrlPath(url, out) && out.size() != start;
}

}  // namespace tovra::common
