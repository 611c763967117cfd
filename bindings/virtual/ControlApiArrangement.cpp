// The control API of arrangement and rotation: the pauses the library took.
#include "ControlSupport.h"
#include "TovraAppKit/TovraVirtualDesktop.h"
#include "VirtualPlatform.h"

namespace {
using tovra::virtualdesktop::controlRefused;
using tovra::virtualdesktop::desktop;
using tovra::virtualdesktop::DesktopLock;
}  // namespace

extern "C" {

int TovraVD_SleepCount(void) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    return static_cast<int>(desktop().sleeps.size());
}

// Valid indexes run from 0 to TovraVD_SleepCount() - 1: with two sleeps recorded, index 2 gives
// -1. A refused call gives 0 instead.
int TovraVD_SleepMilliseconds(int index) {
    if (controlRefused()) {
        return {};
    }
    // Held until the return, so the list cannot shrink between the range check and the read.
    const DesktopLock desktopLock;
    const auto& sleeps = desktop().sleeps;
    if (index < 0 || static_cast<std::size_t>(index) >= sleeps.size()) {
        return -1;
    }
    return sleeps[static_cast<std::size_t>(index)];
}

}  // extern "C"
