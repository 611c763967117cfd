// Putting the machine to sleep: logind suspends it.
#include "LogindSleep.h"
#include "Platform.h"
#include "X11System.h"

namespace tovra::x11 {

namespace {

// What system() reports for a command that exited with status 1.
constexpr int kCommandFailedStatus = 1 << 8;

}  // namespace

int X11System::sleepNow() {
    const SuspendOutcome outcome = requestSuspend();
    platform::currentPlatform().log().write(outcome.accepted
                                                ? "X11: logind accepted the request to suspend"
                                                : "X11: logind did not suspend: " + outcome.answer);
    return outcome.accepted ? 0 : kCommandFailedStatus;
}

}  // namespace tovra::x11
