/*
 * Builds the platform on the first call and hands every caller that same object.
 */
#include "X11Platform.h"

namespace tovra::platform {

Platform& currentPlatform() {
    static x11::X11Platform platform;
    return platform;
}

}  // namespace tovra::platform
