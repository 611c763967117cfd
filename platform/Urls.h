#pragma once
// URLs and the platform's strings, as the clipboard algorithms use them. On Linux the platform's
// string is UTF-8 text, so converting from UTF-8 checks the bytes and copies them.
#include <optional>
#include <string>

namespace tovra::platform {

// A URL the platform accepted; its text is well formed and may be relative.
struct Url {
    std::string text;
};

class Urls {
  public:
    virtual ~Urls() = default;
    // Parses a URL string; none when it is not a well-formed URL.
    virtual std::optional<Url> urlWithString(const std::string& text) = 0;
    // The file URL of a file-system path, escaping what a URL must; a relative path is taken
    // from the current directory. None for an empty path.
    virtual std::optional<Url> fileUrlWithPath(const std::string& path) = 0;
    virtual bool isFileUrl(const Url& url) = 0;
    // The URL's path with percent escapes decoded; none when it has no path or the decoded bytes
    // are not UTF-8 or hold a NUL byte.
    virtual std::optional<std::string> path(const Url& url) = 0;
    // The platform's string of NUL-terminated UTF-8 bytes; none when they are not UTF-8.
    virtual std::optional<std::string> stringWithUtf8(const char* bytes) = 0;
};

}  // namespace tovra::platform
