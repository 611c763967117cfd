#include "Diagnostics.h"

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

}  // namespace tovra::detail
