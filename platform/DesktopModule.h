#pragma once
// A desktop module: a shared object of ours (lib/tovra/desktops/NAME.so) that serves one kind of
// desktop. The Linux library's desktop chooser loads it with dlopen from its own folder and asks
// it for its platform. A module exports one symbol, tovra_desktop_module; everything else in it
// is hidden, so that modules and the library share no symbol.
#include <string>

#include "ForkSafeMutex.h"
#include "Platform.h"

namespace tovra::platform {

inline constexpr int kDesktopModuleVersion = 2;

// What a module finds of the session that this process's environment names.
struct Probe {
    bool serves = false;
    std::string reason;  // why it does or does not, in words for the log
};

struct ModuleContext {
    // Absolute: the library's private folder (lib/tovra), where the programs that serve a
    // desktop for the library live (the clipboard owners). Never from the environment.
    std::string privateFolder;
};

struct DesktopModule {
    int version = kDesktopModuleVersion;
    const char* name = "";  // as TOVRA_DESKTOP names it
    // Looks at the session (its sockets and buses) and leaves nothing open; may block for at most
    // a short deadline.
    Probe (*probe)() = nullptr;
    // The module's platform, made on the first call and kept for the life of the process.
    Platform& (*platform)(const ModuleContext& context) = nullptr;
    // Called by the loader right after it finds this struct, before anything else of the module
    // runs: the module's fork-safe mutexes join the loader's (see ForkSafeMutex.h).
    void (*joinForkRegistry)(common::ForkRegistry& loaders) = common::joinForkRegistry;
};

}  // namespace tovra::platform

// The one symbol a module exports.
extern "C" const tovra::platform::DesktopModule* tovra_desktop_module();
