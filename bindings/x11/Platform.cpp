// The X11 desktop module: what the desktop chooser loads for an X session.
#include <cstdlib>
#include <string>

#include "Connection.h"
#include "DesktopEntries.h"
#include "DesktopModule.h"
#include "DisplayCache.h"
#include "OwnerProgram.h"
#include "Randr.h"
#include "X11Platform.h"

namespace tovra::x11 {

namespace {

platform::Probe probe() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        return {false, "no $DISPLAY"};
    }
    return {true, std::string("$DISPLAY is ") + display};
}

// What the services keep for the whole process, made with the platform and without connecting:
// the platform is made during the desktop's choice, which fork() waits for, so no child inherits
// any of it half made by another thread.
void makeProcessWideState() {
    connection();
    connectionSetUpMutex();
    displayCache();
    randrCheckMutex();
    freedesktop::desktopEntries();
}

platform::Platform& platformFor(const platform::ModuleContext& context) {
    static X11Platform platform = [&context] {
        freedesktop::setPrivateFolder(context.privateFolder);
        makeProcessWideState();
        return X11Platform();
    }();
    return platform;
}

const platform::DesktopModule kModule{platform::kDesktopModuleVersion, "x11", probe, platformFor};

}  // namespace

std::optional<std::string> X11Platform::unavailable(platform::Feature feature) {
    if (feature == platform::Feature::Scripts) {
        return "scripts are not available on this desktop";
    }
    return std::nullopt;
}

}  // namespace tovra::x11

extern "C" __attribute__((visibility("default"))) const tovra::platform::DesktopModule*
tovra_desktop_module() {
    return &tovra::x11::kModule;
}
