// The URL helpers: a path becomes a file URL whose path reads back as the absolute path; any
// text's decoded path is UTF-8 without NUL; a file URL is a URL.
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "Url.h"

using namespace tovra::fuzz;
using namespace tovra::common;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = asCString(bytesOf(data, size));
    if (!text.empty() && isUtf8(text)) {
        std::string absolute = text;
        if (text.front() != '/') {
            const std::unique_ptr<char, void (*)(void*)> directory(getcwd(nullptr, 0), std::free);
            absolute = std::string(directory.get()) + "/" + text;
        }
        const std::optional<std::string> url = fileUrlFromPath(text);
        check(url.has_value(), "every UTF-8 path makes a file URL");
        check(isWellFormedUrl(*url) && isFileUrl(*url), "the file URL is a well-formed file URL");
        check(urlPath(*url) == absolute, "the file URL's path is the absolute path");
    }
    if (const std::optional<std::string> path = urlPath(text)) {
        check(isUtf8(*path) && path->find('\0') == std::string::npos,
              "a decoded path is UTF-8 without NUL");
    }
    // Raw bytes, NULs included: the shortcut for plain file URLs gives what the full parse gives.
    const std::string bytes = bytesOf(data, size);
    std::string fast = "/kept", parsed = "/kept";
    const bool fastFound = appendFileUrlPath(bytes, fast);
    const bool parsedFound =
        isFileUrl(bytes) && appendParsedUrlPath(bytes, parsed) && parsed.size() > 5;
    check(fastFound == parsedFound && fast == (fastFound ? parsed : "/kept"),
          "the shortcut reads a file URL as the full parse does");
    std::string reference;
    const std::optional<std::string> read = urlPath(bytes);
    check(read == (appendParsedUrlPath(bytes, reference) ? std::optional<std::string>(reference)
                                                         : std::nullopt),
          "a URL's path is what the full parse reads");
    if (isFileUrl(text) && isWellFormedUrl(text)) {
        check(text.find(':') != std::string::npos, "a file URL has a scheme");
    }
    return 0;
}
