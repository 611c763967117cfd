#pragma once
#include "Screens.h"

namespace tovra::wlroots {

// One screen per shown head, from xdg-output: the main display's first, then the others in the
// compositor's order; frames in logical pixels of the layout.
class WlrootsScreens : public platform::Screens {
  public:
    std::vector<std::optional<platform::Frame>> screens() override;
};

}  // namespace tovra::wlroots
