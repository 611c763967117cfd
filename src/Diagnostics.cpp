/*
 * Turns the catalogue's "%@" formats into text, either by rewriting them for printf or, for a lone
 * "%@", by splicing the text in directly.
 */
#include "Diagnostics.h"

#include <cstring>

namespace tovra::detail {

std::string toPrintfFormat(const char* format) {
    std::string converted;
    for (const char* c = format; *c != '\0'; ++c) {
        if (c[0] == '%' && c[1] == '@') {
            converted += "%s";
            ++c;
        } else {
            converted += *c;
        }
    }
    return converted;
}

bool substituteOnlyObject(const char* format, const std::string& text, std::string& line) {
    const char* conversion = std::strchr(format, '%');
    // Another '%' later on, even in "%%", is refused and left to printf. For "App: %@!" and
    // "Mail", before is 5 and afterLength 1, giving the 10 characters "App: Mail!".
    if (conversion == nullptr || conversion[1] != '@' ||
        std::strchr(conversion + 2, '%') != nullptr) {
        return false;
    }
    const std::size_t before = static_cast<std::size_t>(conversion - format);
    const char* after = conversion + 2;
    const std::size_t afterLength = std::strlen(after);
    line.reserve(before + text.size() + afterLength);
    line.assign(format, before).append(text).append(after, afterLength);
    return true;
}

}  // namespace tovra::detail
