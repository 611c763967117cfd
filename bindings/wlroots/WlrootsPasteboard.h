#pragma once
#include "DataControlPasteboard.h"

namespace tovra::wlroots {

// The clipboard through wlroots' data-control (the shared Wayland code), logging as the module.
class WlrootsPasteboard : public wayland::DataControlPasteboard {
  public:
    WlrootsPasteboard();
};

}  // namespace tovra::wlroots
