#include "WlrootsPasteboard.h"

namespace tovra::wlroots {

std::vector<platform::PasteboardItem> WlrootsPasteboard::items() {
    return {};
}

std::optional<std::string> WlrootsPasteboard::stringForType(std::string_view) {
    return std::nullopt;
}

void WlrootsPasteboard::clearContents() {}

bool WlrootsPasteboard::setStringForType(const std::string&, std::string_view) {
    return false;
}

bool WlrootsPasteboard::writeUrls(const std::vector<platform::Url>&) {
    return false;
}

}  // namespace tovra::wlroots
