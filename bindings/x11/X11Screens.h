#pragma once
#include "Screens.h"

namespace tovra::x11 {

// One screen per distinct CRTC rectangle (mirrored outputs count once), the main display's
// first, in root-window coordinates.
class X11Screens : public platform::Screens {
  public:
    std::vector<std::optional<platform::Frame>> screens() override;
};

}  // namespace tovra::x11
