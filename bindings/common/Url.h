#pragma once
// URL work for the clipboard, on uriparser: file URLs from paths, parsing, paths with escapes
// decoded; and the UTF-8 check that stands for the platform's conversion from UTF-8.
#include <optional>
#include <string>
#include <string_view>

namespace tovra::common {

// Whether the text is a well-formed URL or relative reference (RFC 3986).
bool isWellFormedUrl(const std::string& text);
// "file://" and the path, percent-encoded; a relative path is taken from the current directory.
// None for an empty path or when the current directory cannot be read.
std::optional<std::string> fileUrlFromPath(const std::string& path);
// Whether a well-formed URL's scheme is "file", in any case.
bool isFileUrl(const std::string& url);
// The URL's path, escapes decoded; none when it has none, or when the decoded path is not UTF-8.
std::optional<std::string> urlPath(const std::string& url);

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong forms, no surrogates,
// nothing past U+10FFFF.
bool isValidUtf8(std::string_view bytes);

}  // namespace tovra::common
