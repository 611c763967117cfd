// Putting the machine to sleep.
#include "Platform.h"
#include "X11System.h"

namespace tovra::x11 {

int X11System::sleepNow() {
    platform::currentPlatform().log().write("X11: the X11 desktop does not offer sleep yet");
    return -1;  // as system() reports a command that could not run
}

}  // namespace tovra::x11
