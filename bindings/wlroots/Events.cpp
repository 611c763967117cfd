/*
 * Posts special keys through keyboard_ and reads idle time from idle_, logging what goes wrong
 * since neither method returns an error.
 */
#include <string>

#include "WlrootsEvents.h"
#include "WlrootsLog.h"

namespace tovra::wlroots {

void WlrootsEvents::postSpecialKey(int keyCode, bool keyDown, const platform::OtherEventFields&) {
    // For example, 0x10007 is looked up as 7.
    const int code = keyCode & 0xFFFF;  // the system event keeps only the low 16 bits
    const wayland::SpecialKey* key = wayland::specialKeyFor(code);
    if (key == nullptr) {
        wlrootsLog("wlroots: special key " + std::to_string(code) +
                   " has no keysym; nothing posted");
        return;
    }
    std::string why;
    if (!keyboard_.post(*key, keyDown, why)) {
        wlrootsLog(std::string("wlroots: special key ") + key->keysym + " not posted: " + why);
    }
}

// Both arguments are ignored, so all calls ask for the same idle time.
double WlrootsEvents::secondsSinceLastEventType(int, std::uint32_t) {
    std::string why;
    const double seconds = idle_.secondsIdle(&why);
    if (!why.empty()) {
        wlrootsLog("wlroots: no idle time: " + why);
    }
    return seconds;
}

}  // namespace tovra::wlroots
