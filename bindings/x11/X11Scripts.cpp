/*
 * Answers script calls without running anything: creating a script drops its source and returns an
 * empty object, which the caller owns until releaseScript deletes it, and executing one returns a
 * fixed message.
 */
#include "X11Scripts.h"

#include <memory>

namespace tovra::platform {

struct Script {};

}  // namespace tovra::platform

namespace tovra::x11 {

platform::Script* X11Scripts::createScript(const std::string&) {
    return std::make_unique<platform::Script>().release();
}

std::optional<std::string> X11Scripts::executeScript(platform::Script*) {
    return "scripts are not available on this desktop";
}

void X11Scripts::releaseScript(platform::Script* script) noexcept {
    delete script;
}

}  // namespace tovra::x11
