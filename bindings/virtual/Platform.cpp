// The virtual desktop module: binds libTovraAppKit to the desktop that lives in
// libTovraVirtualDesktop, so that the library and the control API share one desktop. It serves
// only when TOVRA_DESKTOP names it.
#include "DesktopModule.h"
#include "VirtualPlatform.h"

namespace tovra::virtualdesktop {

namespace {

platform::Probe probe() {
    return {false, "the virtual desktop serves only when TOVRA_DESKTOP names it"};
}

platform::Platform& platformFor(const platform::ModuleContext&) {
    return exported::virtualPlatform();
}

const platform::DesktopModule kModule{platform::kDesktopModuleVersion, "virtual", probe,
                                      platformFor};

}  // namespace

}  // namespace tovra::virtualdesktop

extern "C" __attribute__((visibility("default"))) const tovra::platform::DesktopModule*
tovra_desktop_module() {
    return &tovra::virtualdesktop::kModule;
}
