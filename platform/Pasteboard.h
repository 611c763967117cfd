#pragma once

namespace tovra::platform {

class Pasteboard {
  public:
    virtual ~Pasteboard() = default;
};

}  // namespace tovra::platform
