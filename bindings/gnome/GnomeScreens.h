#pragma once
#include "Screens.h"

namespace tovra::gnome {

// One screen per logical monitor (mirrored monitors share one), the primary one first, in
// Mutter's layout coordinates: points, origin at the layout's top left, y down.
class GnomeScreens : public platform::Screens {
  public:
    std::vector<std::optional<platform::Frame>> screens() override;
};

}  // namespace tovra::gnome
