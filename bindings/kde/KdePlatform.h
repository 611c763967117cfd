#pragma once
// KDE Plasma's KWin as a platform: the displays over its output devices and management, keys over
// its fake input, the idle time from its idle notifier, the clipboard through data-control, sleep
// through logind.
#include <string>

#include "KdeDisplayServices.h"
#include "KdeEvents.h"
#include "KdeLog.h"
#include "KdePasteboard.h"
#include "KdeScreens.h"
#include "KdeScripts.h"
#include "KdeSystem.h"
#include "KdeWorkspace.h"
#include "Platform.h"

namespace tovra::kde {

class KdePlatform : public platform::Platform {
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
    KdeDisplayServices displays_;
    KdeScreens screens_;
    KdePasteboard pasteboard_;
    KdeWorkspace workspace_;
    KdeEvents events_;
    KdeScripts scripts_;
    KdeSystem system_;
    KdeLog log_;
};

}  // namespace tovra::kde
