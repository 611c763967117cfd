#include "Connection.h"
#include "KdeLog.h"
#include "KdePasteboard.h"
#include "WaylandConnection.h"

namespace tovra::kde {

namespace {

// The clipboard's connections reach KWin as the module's others do, by $WAYLAND_DISPLAY's socket.
wl_display* connectAsTheModule(std::string& why) {
    return connectToCompositor(why).release();
}

}  // namespace

KdePasteboard::KdePasteboard()
    : DataControlPasteboard([](const std::string& line) { kdeLog("KDE: " + line); }) {
    wayland::useConnector(connectAsTheModule);  // before the first connection of the clipboard
}

}  // namespace tovra::kde
