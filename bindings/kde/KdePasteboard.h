#pragma once
// The clipboard through the data-control code that every Wayland module shares: KWin offers
// zwlr_data_control_manager_v1 (version 2 in Plasma 5.27) to every client. Our copies are served
// by the shared owner program in the library's private folder, also after the host has exited.
#include "DataControlPasteboard.h"

namespace tovra::kde {

class KdePasteboard : public wayland::DataControlPasteboard {
  public:
    KdePasteboard();
};

}  // namespace tovra::kde
