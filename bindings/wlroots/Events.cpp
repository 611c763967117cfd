#include "WlrootsEvents.h"

namespace tovra::wlroots {

double WlrootsEvents::secondsSinceLastEventType(int, std::uint32_t) {
    return 0;
}

}  // namespace tovra::wlroots
