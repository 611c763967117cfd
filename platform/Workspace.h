#pragma once

namespace tovra::platform {

class Workspace {
  public:
    virtual ~Workspace() = default;
};

}  // namespace tovra::platform
