#pragma once
// The process of a local client's window, as the server knows it (the X-Resource extension), for
// windows that do not tell their own. libxcb-res is loaded the first time such a window is met.
#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

namespace tovra::x11 {

// One process id per window, 0 where it is not known (a remote client, no X-Resource on the
// server, or no libxcb-res here: then logged). Windows are asked about a batch at a time.
std::vector<std::uint32_t> processesOfWindows(xcb_connection_t* c,
                                              const std::vector<xcb_window_t>& windows);

}  // namespace tovra::x11
