#pragma once
#include <optional>
#include <vector>

namespace tovra::platform {

struct Frame {
    double x = 0, y = 0, width = 0, height = 0;
};

class Screens {
  public:
    virtual ~Screens() = default;
    // The screens in the platform's order; an entry without a value has no screen object.
    virtual std::vector<std::optional<Frame>> screens() = 0;
};

}  // namespace tovra::platform
