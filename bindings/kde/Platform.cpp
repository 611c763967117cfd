// The KDE desktop module: what the desktop chooser loads for a Plasma (KWin) session.
#include <string_view>

#include "Connection.h"
#include "DesktopModule.h"
#include "KdePlatform.h"
#include "OwnerProgram.h"
#include "Session.h"

namespace tovra::kde {

namespace {

// Bounds the wait for the registry's answer, so a compositor that hangs cannot hold up the choice
// of a desktop for long.
constexpr std::chrono::milliseconds kProbeLimit{1000};

struct Found {
    bool management = false;
};

void noteGlobal(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
    if (std::string_view(interface) == "kde_output_management_v2") {
        static_cast<Found*>(data)->management = true;
    }
}
void ignoreRemoval(void*, wl_registry*, std::uint32_t) {}
constexpr wl_registry_listener kProbeListener{noteGlobal, ignoreRemoval};

// KWin is the compositor that offers kde_output_management_v2. The probe binds nothing and closes
// its connection before it returns.
platform::Probe probe() {
    std::string why;
    const DisplayHandle display = connectToCompositor(why);
    if (!display) {
        return {false, why};
    }
    // The listener writes here during the round trip. The registry is destroyed before the
    // function returns, so no event can reach it later.
    Found found;
    wl_registry* registry = wl_display_get_registry(display.get());
    wl_registry_add_listener(registry, &kProbeListener, &found);
    // The compositor announces its globals before it answers the round trip, so after a true
    // result a missing management interface is really missing and not just late.
    const bool answered = roundTrip(display.get(), kProbeLimit);
    wl_registry_destroy(registry);
    if (!answered) {
        return {false, "the compositor of \"" + compositorName() + "\" did not answer"};
    }
    if (!found.management) {
        return {false, "the compositor of \"" + compositorName() +
                           "\" offers no kde_output_management_v2"};
    }
    return {true, "the compositor of \"" + compositorName() + "\" offers KWin's output management"};
}

platform::Platform& platformFor(const platform::ModuleContext& context) {
    // Built on the first call only; later calls return the same object and do not look at their
    // context. The private folder is set before the construction, so it is in place when the
    // services' constructors run.
    static KdePlatform platform = [&context] {
        freedesktop::setPrivateFolder(context.privateFolder);
        return KdePlatform();
    }();
    return platform;
}

const platform::DesktopModule kModule{platform::kDesktopModuleVersion, "kde", probe, platformFor};

std::string mirroringUnavailable() {
    // Takes the session's lock for the whole function, so a caller that already holds a SessionUse
    // on this thread would deadlock. With no session the version is left out of the text.
    SessionUse session;
    const std::string version =
        session ? " (version " + std::to_string(session->managementVersion()) + ")" : "";
    return "mirroring is not available on KWin: its output management" + version +
           " cannot show one display's picture on another";
}

}  // namespace

std::optional<std::string> KdePlatform::unavailable(platform::Feature feature) {
    // Mirroring and special keys are described at the time of the call. A feature without a case
    // of its own counts as available.
    switch (feature) {
        case platform::Feature::Scripts:
            return "scripts are not available on this desktop";
        case platform::Feature::Mirroring:
            return mirroringUnavailable();
        case platform::Feature::SpecialKeys:
            return specialKeysUnavailable();
        case platform::Feature::Applications:
            return std::nullopt;  // asked of KWin's scripting on each call (KWinWindows.h)
    }
    return std::nullopt;
}

}  // namespace tovra::kde

// C linkage keeps the symbol name unmangled and the visibility exports it, so that a loader can
// look it up by name.
extern "C" __attribute__((visibility("default"))) const tovra::platform::DesktopModule*
tovra_desktop_module() {
    return &tovra::kde::kModule;
}
