#pragma once
#include "Scripts.h"

namespace tovra::kde {

// Plasma has no AppleScript engine: the platform reports scripts unavailable, so these are never
// asked for one.
class KdeScripts : public platform::Scripts {
  public:
    platform::Script* createScript(const std::string& /*source*/) override { return nullptr; }
    std::optional<std::string> executeScript(platform::Script* /*script*/) override {
        return std::nullopt;
    }
    void releaseScript(platform::Script* /*script*/) noexcept override {}
};

}  // namespace tovra::kde
