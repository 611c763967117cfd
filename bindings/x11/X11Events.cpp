/*
 * Offers neither event posting nor an idle clock: requests for them are logged and answered with
 * null or 0, so there is never an event to post or release.
 */
#include "X11Events.h"

#include "X11Unoffered.h"

namespace tovra::x11 {

platform::Event* X11Events::createOtherEvent(const platform::OtherEventFields&) {
    logNotOffered("key posting");
    return nullptr;
}

platform::LowLevelEvent* X11Events::lowLevelForm(platform::Event*) {
    return nullptr;
}

void X11Events::postEvent(int, platform::LowLevelEvent*) {}

void X11Events::releaseEvent(platform::Event*) noexcept {}

double X11Events::secondsSinceLastEventType(int, std::uint32_t) {
    logNotOffered("the idle time");
    return 0;
}

}  // namespace tovra::x11
