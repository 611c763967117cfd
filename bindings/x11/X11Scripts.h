#pragma once
#include "Scripts.h"

namespace tovra::x11 {

// Scripts: not offered yet, so none is made.
class X11Scripts : public platform::Scripts {
  public:
    platform::Script* createScript(const std::string& source) override;
    std::optional<std::string> executeScript(platform::Script* script) override;
    void releaseScript(platform::Script* script) noexcept override;
};

}  // namespace tovra::x11
