// Arguments that several verb families take.
#include "TovraAppKit/TovraAppKit.h"
#include "Verbs.h"

namespace tovra::host {

std::optional<DisplayId> parseDisplay(const std::string& text) {
    if (text == "main") {
        return GetMainDisplayID();
    }
    return parseNumber<DisplayId>(text);
}

}  // namespace tovra::host
