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

namespace tovra::platform {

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
};

// Provided by the binding that is linked into the library.
Platform& currentPlatform();

}  // namespace tovra::platform
