#include "Chooser.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "ForkSafeMutex.h"
#include "ModuleLoader.h"
#include "NoDesktop.h"

namespace tovra::desktop {

namespace {

// The Wayland desktops in the order they are probed when the session's own name says nothing.
constexpr std::array<std::string_view, 3> kWaylandDesktops = {"wlroots", "kde", "gnome"};
constexpr std::array<std::string_view, 5> kDesktops = {"x11", "wlroots", "gnome", "kde", "virtual"};

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool isKnown(std::string_view name) {
    for (const std::string_view known : kDesktops) {
        if (known == name) {
            return true;
        }
    }
    return false;
}

Choice none(std::string reason) {
    return {"none", std::move(reason), &noDesktop()};
}

// The module's platform, or none with the loader's reason.
Choice served(const std::string& name, const LoadedModule& loaded, std::string reason) {
    if (loaded.module == nullptr) {
        return none("the " + name + " desktop cannot be loaded: " + loaded.failure);
    }
    platform::ModuleContext context{privateFolder()};
    return {name, std::move(reason), &loaded.module->platform(context)};
}

Choice named(const std::string& name) {
    if (!isKnown(name)) {
        return none("TOVRA_DESKTOP names no desktop of this library: \"" + name + "\"");
    }
    return served(name, loadModule(name), "TOVRA_DESKTOP is " + name);
}

// $XDG_CURRENT_DESKTOP only orders the probes: the session's globals and bus names decide.
std::vector<std::string> waylandProbeOrder() {
    const std::string current = environment("XDG_CURRENT_DESKTOP");
    std::vector<std::string> order;
    const auto hinted = [&current](std::string_view name) {
        if (name == "gnome") {
            return current.find("GNOME") != std::string::npos;
        }
        if (name == "kde") {
            return current.find("KDE") != std::string::npos;
        }
        return current.find("sway") != std::string::npos ||
               current.find("wlroots") != std::string::npos;
    };
    for (const std::string_view name : kWaylandDesktops) {
        if (hinted(name)) {
            order.emplace(order.begin(), name);
        } else {
            order.emplace_back(name);
        }
    }
    return order;
}

std::optional<Choice> probedWayland(std::string& whyNot) {
    for (const std::string& name : waylandProbeOrder()) {
        const LoadedModule loaded = loadModule(name);
        if (loaded.module == nullptr) {
            whyNot += "; " + name + ": " + loaded.failure;
            continue;
        }
        platform::Probe probe = loaded.module->probe();
        if (probe.serves) {
            return served(name, loaded, "the Wayland session offers it: " + probe.reason);
        }
        whyNot += "; " + name + ": " + probe.reason;
    }
    return std::nullopt;
}

Choice fromSession() {
    const std::string wayland = environment("WAYLAND_DISPLAY");
    const std::string x = environment("DISPLAY");
    if (!wayland.empty()) {
        std::string whyNot;
        if (std::optional<Choice> choice = probedWayland(whyNot)) {
            return std::move(*choice);
        }
        if (x.empty()) {
            return none("no module serves the Wayland compositor of $WAYLAND_DISPLAY (" + wayland +
                        ")" + whyNot);
        }
        writeLogLine("no module serves the Wayland compositor of $WAYLAND_DISPLAY (" + wayland +
                     "), so the X11 desktop through XWayland serves instead: display modes "
                     "cannot be changed, keys reach only X clients and Wayland applications are "
                     "not seen" +
                     whyNot);
        return served("x11", loadModule("x11"), "XWayland ($DISPLAY is " + x + ")");
    }
    if (!x.empty()) {
        return served("x11", loadModule("x11"), "$DISPLAY is " + x);
    }
    return none(
        "no desktop: neither $WAYLAND_DISPLAY nor $DISPLAY is set, and TOVRA_DESKTOP "
        "names none");
}

Choice choose() {
    const std::string asked = environment("TOVRA_DESKTOP");
    Choice choice = asked.empty() ? fromSession() : named(asked);
    if (choice.name == "none") {
        writeLogLine(choice.reason);  // the one line that says why every call fails
    }
    return choice;
}

// A fork waits while the choice is made (the module loaded and set up): a child forked in the
// middle would inherit a choice half made, which no thread of the child could finish. Made at
// load and never destroyed, so that no first use and no exit can catch it half made either.
common::ForkSafeMutex& choosing = *new common::ForkSafeMutex();
std::atomic<const Choice*> made{nullptr};

}  // namespace

const Choice& chosenDesktop() {
    if (const Choice* choice = made.load(std::memory_order_acquire)) {
        return *choice;
    }
    const std::lock_guard lock(choosing);
    if (const Choice* choice = made.load(std::memory_order_relaxed)) {
        return *choice;  // another thread chose meanwhile
    }
    static Choice choice;
    choice = choose();
    made.store(&choice, std::memory_order_release);
    return choice;
}

platform::Platform& chosenPlatform() {
    return *chosenDesktop().platform;
}

}  // namespace tovra::desktop
