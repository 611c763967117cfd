#pragma once
#include "Scripts.h"

namespace tovra::gnome {

// GNOME has no AppleScript engine, and nothing else is run in a script's place: the platform
// reports scripts unavailable, so these are never asked for one.
class GnomeScripts : public platform::Scripts {
  public:
    platform::Script* createScript(const std::string& source) override;
    std::optional<std::string> executeScript(platform::Script* script) override;
    void releaseScript(platform::Script* script) noexcept override;
};

}  // namespace tovra::gnome
