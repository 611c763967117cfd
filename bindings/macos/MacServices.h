#pragma once
// The macOS binding's services, one per file; Platform.mm gathers them.
#include "Platform.h"

namespace tovra::macos {

platform::DisplayServices& displayServices();
platform::Screens& screens();
platform::Pasteboard& pasteboard();
platform::Workspace& workspace();
platform::Events& events();
platform::Scripts& scripts();
platform::System& system();
platform::Log& log();

}  // namespace tovra::macos
