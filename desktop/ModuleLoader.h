#pragma once
// Loads a desktop module of ours by name from the library's own folder (lib/tovra/desktops),
// never from a path that the environment or the working folder names.
#include <string>

#include "DesktopModule.h"

namespace tovra::desktop {

struct LoadedModule {
    const platform::DesktopModule* module = nullptr;  // null when it could not be loaded
    std::string failure;                              // why, with the loader's own words
};

// The module stays loaded for the rest of the process: its platform may be in use anywhere.
LoadedModule loadModule(const std::string& name);

// The absolute folder of the library's private files (lib/tovra).
std::string privateFolder();

}  // namespace tovra::desktop
