#pragma once
// URL work for the clipboard, on uriparser: file URLs from paths, parsing, paths with escapes
// decoded.
#include <optional>
#include <string>

namespace tovra::common {

// Whether the text is a well-formed URL or relative reference (RFC 3986).
bool isWellFormedUrl(const std::string& text);
// "file://" and the path, percent-encoded; a relative path is taken from the current directory.
// None for an empty path or when the current directory cannot be read.
std::optional<std::string> fileUrlFromPath(const std::string& path);
// Whether a well-formed URL's scheme is "file", in any case.
bool isFileUrl(const std::string& url);
// The URL's path, escapes decoded; none when it has none, or when the decoded path is not UTF-8
// or holds a NUL byte.
std::optional<std::string> urlPath(const std::string& url);

}  // namespace tovra::common
