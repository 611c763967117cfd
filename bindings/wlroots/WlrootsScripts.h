#pragma once
#include "Scripts.h"

namespace tovra::wlroots {

// No script engine: the platform says so before any script is made (WlrootsPlatform).
class WlrootsScripts : public platform::Scripts {
  public:
    platform::Script* createScript(const std::string&) override { return nullptr; }
    std::optional<std::string> executeScript(platform::Script*) override { return std::nullopt; }
    void releaseScript(platform::Script*) noexcept override {}
};

}  // namespace tovra::wlroots
