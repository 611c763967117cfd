#pragma once
#include "Screens.h"

namespace tovra::kde {

// One screen per distinct rectangle of the devices that are on, the main display's first.
class KdeScreens : public platform::Screens {
  public:
    std::vector<std::optional<platform::Frame>> screens() override;
};

}  // namespace tovra::kde
