// The macOS platform: gathers the services of this binding. No platform calls of its own.
#include "MacServices.h"

namespace tovra::platform {
namespace {

class MacPlatform final : public Platform {
  public:
    DisplayServices& displays() override { return macos::displayServices(); }
    Screens& screens() override { return macos::screens(); }
    Pasteboard& pasteboard() override { return macos::pasteboard(); }
    Workspace& workspace() override { return macos::workspace(); }
    Events& events() override { return macos::events(); }
    Scripts& scripts() override { return macos::scripts(); }
    System& system() override { return macos::system(); }
    Log& log() override { return macos::log(); }
};

}  // namespace

Platform& currentPlatform() {
    static MacPlatform platform;
    return platform;
}

}  // namespace tovra::platform
