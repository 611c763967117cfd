#pragma once
// Which desktop the library serves in this process, chosen once on first use: the one that
// TOVRA_DESKTOP names, else what the session offers (a Wayland compositor that a module serves,
// else X), else none.
#include <string>

#include "Platform.h"

namespace tovra::desktop {

struct Choice {
    std::string name;    // "x11", "wlroots", "gnome", "kde", "virtual"; "none" without a desktop
    std::string reason;  // why, in words
    platform::Platform* platform = nullptr;  // never null: "none" has a platform that fails
};

// Both are exported from libTovraDesktop in a private version node, for libTovraAppKit and
// libTovraVirtualDesktop.
#define TOVRA_DESKTOP_PRIVATE __attribute__((visibility("default")))

// The choice of this process; made under a lock on the first call.
TOVRA_DESKTOP_PRIVATE const Choice& chosenDesktop();

// The desktop's platform, for the library's code.
TOVRA_DESKTOP_PRIVATE platform::Platform& chosenPlatform();

}  // namespace tovra::desktop
