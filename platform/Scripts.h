#pragma once

namespace tovra::platform {

class Scripts {
  public:
    virtual ~Scripts() = default;
};

}  // namespace tovra::platform
