// libTovraAppKit on Linux serves the desktop that libTovraDesktop chose for this process.
#include "Chooser.h"

namespace tovra::platform {

Platform& currentPlatform() {
    static Platform& chosen = desktop::chosenPlatform();
    return chosen;
}

}  // namespace tovra::platform
