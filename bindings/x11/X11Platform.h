#pragma once
// The X11 desktop as a platform: every seam service over the one XCB connection.
#include <string>

#include "Connection.h"
#include "DisplayCache.h"
#include "Platform.h"
#include "X11DisplayServices.h"
#include "X11Events.h"
#include "X11Log.h"
#include "X11Pasteboard.h"
#include "X11Screens.h"
#include "X11Scripts.h"
#include "X11System.h"
#include "X11Workspace.h"

namespace tovra::x11 {

class X11Platform : public platform::Platform {
  public:
    // The library asks for a service between seam operations: what the calling thread was given
    // of the shared connection during the last one is no longer in use, and the display state
    // it was given is checked again at its next look.
    platform::DisplayServices& displays() override { return between(displays_); }
    platform::Screens& screens() override { return between(screens_); }
    platform::Pasteboard& pasteboard() override { return between(pasteboard_); }
    platform::Workspace& workspace() override { return between(workspace_); }
    platform::Events& events() override { return between(events_); }
    platform::Scripts& scripts() override { return between(scripts_); }
    platform::System& system() override { return between(system_); }
    platform::Log& log() override { return log_; }
    std::optional<std::string> unavailable(platform::Feature feature) override;

  private:
    template <class Service>
    static Service& between(Service& service) {
        connection().releaseThreadsUse();
        DisplayCache::startCall();
        return service;
    }

    X11DisplayServices displays_;
    X11Screens screens_;
    X11Pasteboard pasteboard_;
    X11Workspace workspace_;
    X11Events events_;
    X11Scripts scripts_;
    X11System system_;
    X11Log log_;
};

}  // namespace tovra::x11
