// The GNOME desktop module: what the desktop chooser loads for a session whose compositor is
// Mutter (GNOME Shell, or Mutter on its own).
#include <string>

#include "DesktopModule.h"
#include "GnomePlatform.h"
#include "OwnerProgram.h"
#include "SessionBus.h"
#include "ShellWindows.h"

namespace tovra::gnome {

namespace {

constexpr char kDisplayConfig[] = "org.gnome.Mutter.DisplayConfig";
// The limit applies twice in one probe, to the connecting and again to the NameHasOwner call, so a
// silent bus can hold the caller for about 500 + 500 ms.
constexpr auto kProbeDeadline = std::chrono::milliseconds(500);

// Mutter owns DisplayConfig on the session bus; asked on a connection of the probe's own, closed
// before it returns.
platform::Probe probe() {
    std::string reason;
    const BusPtr bus = openSessionBus(reason, kProbeDeadline);
    if (!bus) {
        return {false, reason};
    }
    sd_bus_message* answered = nullptr;
    sd_bus_message* made = nullptr;
    int status = sd_bus_message_new_method_call(bus.get(), &made, "org.freedesktop.DBus",
                                                "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                "NameHasOwner");
    // Owned before the status is looked at, so the message is released on every return; when
    // creation failed, made is still null and nothing is released.
    const MessagePtr request(made);
    // Each step runs only while status is not negative: the first errno survives to the check
    // below, and a null request never reaches sd-bus.
    status = status < 0 ? status : sd_bus_message_append(request.get(), "s", kDisplayConfig);
    status = status < 0 ? status
                        : sd_bus_call(bus.get(), request.get(),
                                      std::chrono::microseconds(kProbeDeadline).count(), nullptr,
                                      &answered);
    const MessagePtr reply(answered);
    // An int and not a bool, because sd-bus writes a D-Bus boolean through an int pointer.
    int owned = 0;
    if (status < 0 || !readBasic(reply.get(), 'b', &owned)) {
        return {false, "the session bus did not answer whether Mutter runs"};
    }
    return owned != 0 ? platform::Probe{true, "Mutter owns org.gnome.Mutter.DisplayConfig"}
                      : platform::Probe{false, "nobody owns org.gnome.Mutter.DisplayConfig"};
}

platform::Platform& platformFor(const platform::ModuleContext& context) {
    // Runs once, on the first call: the private folder is set before the platform is constructed,
    // and the context of a later call has no effect.
    static GnomePlatform platform = [&context] {
        freedesktop::setPrivateFolder(context.privateFolder);
        return GnomePlatform();
    }();
    return platform;
}

const platform::DesktopModule kModule{platform::kDesktopModuleVersion, "gnome", probe, platformFor};

}  // namespace

std::optional<std::string> GnomePlatform::unavailable(platform::Feature feature) {
    if (feature == platform::Feature::Scripts) {
        return "scripts are not available on this desktop";
    }
    if (feature == platform::Feature::Applications) {
        // Asks the shell again each time. A list that came leaves refusal empty, which is how this
        // method says that the feature is available.
        return shellWindows(sessionBus()).refusal;
    }
    return std::nullopt;
}

}  // namespace tovra::gnome

extern "C" __attribute__((visibility("default"))) const tovra::platform::DesktopModule*
tovra_desktop_module() {
    return &tovra::gnome::kModule;
}
