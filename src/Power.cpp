// Sleep and the idle time of the input devices.
#include <climits>
#include <cmath>

#include "Platform.h"
#include "TovraAppKit/TovraAppKit.h"

extern "C" {

int Standby(void) {
    // The status is the host's to read, unchanged: wait status and all where a command runs.
    return tovra::platform::currentPlatform().system().sleepNow();
}

int GetSystemHoldTime(void) {
    const double idleSeconds =
        tovra::platform::currentPlatform().events().secondsSinceLastEventType(
            tovra::platform::kHidSystemState, tovra::platform::kAnyInputEventType);
    // Truncates toward zero; a reading outside int (or not a number) would make the conversion
    // undefined, so it is held to the range first.
    if (std::isnan(idleSeconds)) {
        return 0;
    }
    if (idleSeconds >= INT_MAX + 1.0) {
        return INT_MAX;
    }
    if (idleSeconds <= INT_MIN - 1.0) {
        return INT_MIN;
    }
    return static_cast<int>(idleSeconds);
}

}  // extern "C"
