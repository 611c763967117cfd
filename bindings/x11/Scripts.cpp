#include "X11Scripts.h"

namespace tovra::x11 {

// X has no script engine: the platform says so before any script is made (X11Platform), so
// none of these is ever reached with a script.
platform::Script* X11Scripts::createScript(const std::string&) {
    return nullptr;
}

std::optional<std::string> X11Scripts::executeScript(platform::Script*) {
    return std::nullopt;
}

void X11Scripts::releaseScript(platform::Script*) noexcept {}

}  // namespace tovra::x11
