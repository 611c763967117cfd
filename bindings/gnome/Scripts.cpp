#include "GnomeScripts.h"

namespace tovra::gnome {

// Never reached with a script: the platform says scripts are unavailable (GnomePlatform).
platform::Script* GnomeScripts::createScript(const std::string&) {
    return nullptr;
}

std::optional<std::string> GnomeScripts::executeScript(platform::Script*) {
    return std::nullopt;
}

void GnomeScripts::releaseScript(platform::Script*) noexcept {}

}  // namespace tovra::gnome
