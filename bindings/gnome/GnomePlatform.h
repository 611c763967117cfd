/*
 * Gathers the GNOME services into one object that owns them all and hands them out by reference to
 * their abstract interfaces. The references stay valid as long as the platform object lives. The
 * pasteboard service holds a mutex, so the platform can be neither copied nor moved.
 */
#pragma once
// The GNOME desktop as a platform: every seam service over Mutter's and GNOME Shell's D-Bus
// interfaces on the session bus.
#include <string>

#include "GnomeDisplayServices.h"
#include "GnomeEvents.h"
#include "GnomeLog.h"
#include "GnomePasteboard.h"
#include "GnomeScreens.h"
#include "GnomeScripts.h"
#include "GnomeSystem.h"
#include "GnomeWorkspace.h"
#include "Platform.h"

namespace tovra::gnome {

class GnomePlatform : public platform::Platform {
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
    // Members are destroyed in reverse order, log_ first, so the destructors of the others must
    // not write through log().
    GnomeDisplayServices displays_;
    GnomeScreens screens_;
    GnomePasteboard pasteboard_;
    GnomeWorkspace workspace_;
    GnomeEvents events_;
    GnomeScripts scripts_;
    GnomeSystem system_;
    GnomeLog log_;
};

}  // namespace tovra::gnome
