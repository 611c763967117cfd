#pragma once
// The socket of the session's Wayland compositor and bounded waits on it. The module opens the
// socket that $WAYLAND_DISPLAY names itself: libwayland's own connect would take $WAYLAND_SOCKET,
// a descriptor handed to the host for its own use.
#include <wayland-client.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tovra::kde {

struct DisplayCloser {
    void operator()(wl_display* display) const noexcept { wl_display_disconnect(display); }
};
using DisplayHandle = std::unique_ptr<wl_display, DisplayCloser>;

// $WAYLAND_DISPLAY as given (wayland-0 when unset), for log lines.
std::string compositorName();

// A new connection to the session's compositor; null with the reason in why.
DisplayHandle connectToCompositor(std::string& why);

// Reads and dispatches what the compositor has sent, without waiting; false when the connection
// is broken.
bool dispatchArrived(wl_display* display);

// Sends what is queued and dispatches until done() holds; false when the connection broke or the
// time ran out first.
bool dispatchUntil(wl_display* display, const std::function<bool()>& done,
                   std::chrono::milliseconds limit);

// A round trip that gives up after limit: every event the compositor sent before our request
// has been dispatched when it returns true.
bool roundTrip(wl_display* display, std::chrono::milliseconds limit);

}  // namespace tovra::kde
