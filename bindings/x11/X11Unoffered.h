#pragma once
// What a service of the X11 desktop that is not built yet says when it is asked.
#include <string>

#include "Platform.h"

namespace tovra::x11 {

inline void logNotOffered(const std::string& service) {
    platform::currentPlatform().log().write("X11: the X11 desktop does not offer " + service +
                                            " yet");
}

}  // namespace tovra::x11
