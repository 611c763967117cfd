#include "X11Scripts.h"

#include "X11Unoffered.h"

namespace tovra::x11 {

platform::Script* X11Scripts::createScript(const std::string&) {
    logNotOffered("scripts");
    return nullptr;
}

std::optional<std::string> X11Scripts::executeScript(platform::Script*) {
    return std::nullopt;
}

void X11Scripts::releaseScript(platform::Script*) noexcept {}

}  // namespace tovra::x11
