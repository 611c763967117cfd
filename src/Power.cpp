// Sleep and the idle time of the input devices.
#include "Platform.h"
#include "TovraAppKit.h"

namespace {

constexpr char kSleepCommand[] = "pmset sleepnow";

}  // namespace

extern "C" {

int Standby(void) {
    // The status is the host's to read: returned as the shell reports it, wait status and all.
    return tovra::platform::currentPlatform().system().runShellCommand(kSleepCommand);
}

int GetSystemHoldTime(void) {
    const double idleSeconds =
        tovra::platform::currentPlatform().events().secondsSinceLastEventType(
            tovra::platform::kHidSystemState, tovra::platform::kAnyInputEventType);
    return static_cast<int>(idleSeconds);  // truncates toward zero
}

}  // extern "C"
