// The wlroots desktop module: what the desktop chooser loads for a Wayland session whose
// compositor speaks wlroots' output management.
#include <cstdlib>
#include <string>

#include "DesktopModule.h"
#include "OwnerProgram.h"
#include "Session.h"
#include "WaylandConnection.h"
#include "WlrootsPlatform.h"

namespace tovra::wlroots {

namespace {

// The chooser asks every Wayland module in turn; a compositor that does not answer this soon is
// not one to serve.
constexpr auto kProbeDeadline = std::chrono::milliseconds(500);
constexpr char kOutputManager[] = "zwlr_output_manager_v1";

// Opens a connection just for this question and closes it on return; Session makes its own later.
// Each refusal carries a reason, and success needs only the output manager, so the other protocols
// are left to unavailable().
platform::Probe probe() {
    const char* socket = std::getenv("WAYLAND_DISPLAY");
    if (socket == nullptr || *socket == '\0') {
        return {false, "no $WAYLAND_DISPLAY"};
    }
    std::string why;
    const std::unique_ptr<wayland::Connection> connection =
        wayland::Connection::open(&why, kProbeDeadline);
    if (!connection) {
        return {false, why};
    }
    if (connection->global(kOutputManager) == nullptr) {
        return {false, std::string("the compositor at ") + socket + " has no " + kOutputManager};
    }
    return {true, std::string("the compositor at ") + socket + " offers " + kOutputManager};
}

// The platform is built on the first call and shared by every later one, whose context is then
// ignored. The private folder is set before the services are constructed, and the returned
// temporary is built directly in the static, with no copy or move.
platform::Platform& platformFor(const platform::ModuleContext& context) {
    static WlrootsPlatform platform = [&context] {
        freedesktop::setPrivateFolder(context.privateFolder);
        return WlrootsPlatform();
    }();
    return platform;
}

const platform::DesktopModule kModule{platform::kDesktopModuleVersion, "wlroots", probe,
                                      platformFor};

}  // namespace

// An empty optional means nothing rules the feature out; otherwise the text says why it cannot be
// used. Since offers() answers true without a compositor, a lost connection is not reported here
// as a missing protocol.
std::optional<std::string> WlrootsPlatform::unavailable(platform::Feature feature) {
    switch (feature) {
        case platform::Feature::Mirroring:
            return "wlroots output management has no request for mirroring one display on another";
        case platform::Feature::Scripts:
            return "scripts are not available on this desktop";
        case platform::Feature::SpecialKeys:
            if (!Session::instance().offers("zwp_virtual_keyboard_manager_v1")) {
                return "the compositor takes no virtual keyboard "
                       "(no zwp_virtual_keyboard_manager_v1)";
            }
            return std::nullopt;
        case platform::Feature::Applications:
            if (!Session::instance().offers("zwlr_foreign_toplevel_manager_v1")) {
                return "the compositor lists no toplevels (no zwlr_foreign_toplevel_manager_v1)";
            }
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace tovra::wlroots

// C linkage keeps the symbol's name unmangled and default visibility exports it, so it can be
// looked up by name in the loaded module.
extern "C" __attribute__((visibility("default"))) const tovra::platform::DesktopModule*
tovra_desktop_module() {
    return &tovra::wlroots::kModule;
}
