#pragma once
// A wlroots compositor (sway and its kin) as a platform: every seam service over the module's own
// Wayland connection (Session) and wlroots' protocols.
#include <string>

#include "Platform.h"
#include "WlrootsDisplayServices.h"
#include "WlrootsEvents.h"
#include "WlrootsLog.h"
#include "WlrootsPasteboard.h"
#include "WlrootsScreens.h"
#include "WlrootsScripts.h"
#include "WlrootsSystem.h"
#include "WlrootsWorkspace.h"

namespace tovra::wlroots {

class WlrootsPlatform : public platform::Platform {
  public:
    platform::DisplayServices& displays() override { return displays_; }
    platform::Screens& screens() override { return screens_; }
    platform::Pasteboard& pasteboard() override { return pasteboard_; }
    platform::Workspace& workspace() override { return workspace_; }
    platform::Events& events() override { return events_; }
    platform::Scripts& scripts() override { return scripts_; }
    platform::System& system() override { return system_; }
    platform::Log& log() override { return log_; }
    std::optional<std::string> unavailable(platform::Feature feature) override;

  private:
    WlrootsDisplayServices displays_;
    WlrootsScreens screens_;
    WlrootsPasteboard pasteboard_;
    WlrootsWorkspace workspace_;
    WlrootsEvents events_;
    WlrootsScripts scripts_;
    WlrootsSystem system_;
    WlrootsLog log_;
};

}  // namespace tovra::wlroots
