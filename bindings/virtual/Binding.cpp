// Binds the library to the virtual desktop, which lives in libTovraVirtualDesktop so that the
// control API and the library share one desktop.
#include "VirtualPlatform.h"

namespace tovra::platform {

Platform& currentPlatform() {
    return virtualdesktop::exported::virtualPlatform();
}

}  // namespace tovra::platform
