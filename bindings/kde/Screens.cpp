/*
 * Lists the screens' frames as the process's session gives them, and an empty list when no session
 * can be had.
 */
#include "KdeScreens.h"
#include "Session.h"

namespace tovra::kde {

std::vector<std::optional<platform::Frame>> KdeScreens::screens() {
    SessionUse session;
    std::vector<std::optional<platform::Frame>> screens;
    if (session) {
        for (const platform::Frame& frame : session->screenFrames()) {
            screens.emplace_back(frame);
        }
    }
    return screens;
}

}  // namespace tovra::kde
