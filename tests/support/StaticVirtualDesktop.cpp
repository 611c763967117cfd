// For programs that link the library or the virtual desktop statically, without the desktop
// chooser (the fuzz targets, the test of two desktops in one process): the process runs the
// virtual desktop.
#include "Chooser.h"
#include "VirtualPlatform.h"

namespace tovra::desktop {

const Choice& chosenDesktop() {
    static const Choice choice{"virtual", "the fuzz targets run the virtual desktop",
                               &virtualdesktop::exported::virtualPlatform()};
    return choice;
}

platform::Platform& chosenPlatform() {
    return *chosenDesktop().platform;
}

}  // namespace tovra::desktop

namespace tovra::platform {

Platform& currentPlatform() {
    return desktop::chosenPlatform();
}

}  // namespace tovra::platform
