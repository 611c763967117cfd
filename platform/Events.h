#pragma once

namespace tovra::platform {

class Events {
  public:
    virtual ~Events() = default;
};

}  // namespace tovra::platform
