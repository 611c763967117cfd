// libTovraAppKit on Linux serves the desktop that libTovraDesktop chose for this process.
#include "Chooser.h"

namespace tovra::platform {

// Asked on every call: the choice is kept behind one atomic load (a static here would be one
// more first use that a fork could catch half made).
Platform& currentPlatform() {
    return desktop::chosenPlatform();
}

}  // namespace tovra::platform
