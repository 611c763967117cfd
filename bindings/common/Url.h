#pragma once
// URL work for the clipboard, on uriparser: file URLs from paths, parsing, paths with escapes
// decoded. uriparser is loaded on the first call that needs it; without it every such call fails
// (one log line says why).
#include <optional>
#include <string>
#include <string_view>

namespace tovra::common {

// Whether the text is a well-formed URL or relative reference (RFC 3986).
bool isWellFormedUrl(const std::string& text);
// "file://" and the path, percent-encoded; a relative path is taken from the current directory.
// None for an empty path or when the current directory cannot be read.
std::optional<std::string> fileUrlFromPath(const std::string& path);
// Appends "file://" and the absolute path, percent-encoded, to out; false (out as it was) when
// fileUrlFromPath gives none.
bool appendFileUrl(const char* path, std::string& out);
// Whether a well-formed URL's scheme is "file", in any case.
bool isFileUrl(std::string_view url);
// The URL's path, escapes decoded; none when it has none, or when the decoded path is not UTF-8
// or holds a NUL byte. A plain local file URL is read without a parse, as appendFileUrlPath reads
// it.
std::optional<std::string> urlPath(const std::string& url);
// Appends what isFileUrl(url) && urlPath(url) gives to out, the common shape of a local file URL
// ("file:///" or "file://localhost/" and plain path characters) decoded without a parse; false
// (out as it was) when that gives none, or an empty path.
bool appendFileUrlPath(std::string_view url, std::string& out);
// urlPath through uriparser's full parse always, appended to out: what the shortcut must match.
bool appendParsedUrlPath(std::string_view url, std::string& out);

}  // namespace tovra::common
