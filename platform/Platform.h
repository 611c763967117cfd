#pragma once
// The seam between the library's own code and a platform. A binding implements every service and
// provides currentPlatform(); the library reaches the platform only through it.
#include "DisplayServices.h"
#include "Events.h"
#include "Log.h"
#include "Pasteboard.h"
#include "PlatformException.h"
#include "Screens.h"
#include "Scripts.h"
#include "System.h"
#include "Workspace.h"

#include <optional>
#include <string>

namespace tovra::platform {

// What a desktop may lack altogether. The library asks before it starts such a job, and for a
// feature the desktop lacks gives the function's failure result and logs the desktop's reason.
enum class Feature {
    Mirroring,     // showing one display's picture on another
    SpecialKeys,   // posting the special keys
    Scripts,       // running script source text
    Applications,  // listing the running applications and the frontmost one
};

class Platform {
  public:
    virtual ~Platform() = default;
    virtual DisplayServices& displays() = 0;
    virtual Screens& screens() = 0;
    virtual Pasteboard& pasteboard() = 0;
    virtual Workspace& workspace() = 0;
    virtual Events& events() = 0;
    virtual Scripts& scripts() = 0;
    virtual System& system() = 0;
    virtual Log& log() = 0;

    // Why the desktop cannot do the feature's jobs at all; none when it can try them.
    virtual std::optional<std::string> unavailable(Feature /*feature*/) { return std::nullopt; }
};

// The desktop the library serves: provided by what is linked into the library (the desktop
// chooser on Linux, the one binding elsewhere).
Platform& currentPlatform();

}  // namespace tovra::platform
