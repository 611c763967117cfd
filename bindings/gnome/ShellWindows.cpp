/*
 * Asks GNOME Shell for its windows and unpacks the reply, a map from window id to a map of
 * properties. shellWindows() makes the call and walks the outer map, and readWindow() consumes one
 * inner map. Both move the same read position in the message, so each container entered must be
 * read to its end and left before the next entry can be read.
 */
#include "ShellWindows.h"

namespace tovra::gnome {

namespace {

// The final true marks the service as optional, so a missing shell reaches the caller as a refusal
// and does not count as a bus outage.
constexpr Method kGetWindows{"org.gnome.Shell.Introspect", "/org/gnome/Shell/Introspect",
                             "org.gnome.Shell.Introspect", "GetWindows", true};

ShellWindow readWindow(sd_bus_message* message) {
    ShellWindow window;
    if (sd_bus_message_enter_container(message, 'a', "{sv}") <= 0) {
        return window;
    }
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* key = nullptr;
        sd_bus_message_read_basic(message, 's', &key);
        const std::string name = key != nullptr ? key : "";
        const char* text = nullptr;
        int flag = 0;
        if ((name == "app-id" || name == "wm-class") &&
            sd_bus_message_enter_container(message, 'v', "s") > 0) {
            // The text points into the message, so it is copied into the window.
            sd_bus_message_read_basic(message, 's', &text);
            (name == "app-id" ? window.appId : window.wmClass) = text != nullptr ? text : "";
            sd_bus_message_exit_container(message);
        } else if (name == "has-focus" && sd_bus_message_enter_container(message, 'v', "b") > 0) {
            sd_bus_message_read_basic(message, 'b', &flag);
            window.focused = flag != 0;
            sd_bus_message_exit_container(message);
        } else {
            // Also reached when a known key holds a value of another type. The value must be
            // skipped, as sd-bus will not leave an entry that still has unread content.
            sd_bus_message_skip(message, "v");
        }
        sd_bus_message_exit_container(message);
    }
    sd_bus_message_exit_container(message);
    return window;
}

}  // namespace

ShellWindows shellWindows(SessionBus& bus) {
    ShellWindows found;
    const Reply reply = bus.call(kGetWindows);
    if (reply.failed()) {
        if (reply.absent) {
            found.refusal =
                "no GNOME Shell runs (nobody owns org.gnome.Shell.Introspect), and Mutter alone "
                "lists no applications";
        } else if (reply.error.find("AccessDenied") != std::string::npos) {
            found.refusal =
                "GNOME Shell lists windows only to its own tools (org.gnome.Shell.Introspect "
                "answered AccessDenied)";
        } else {
            found.refusal = "GNOME Shell did not list its windows: " + reply.error;
        }
        return found;
    }
    sd_bus_message* message = reply.message.get();
    // An empty array can be entered too: no windows and no refusal is a valid answer.
    if (sd_bus_message_enter_container(message, 'a', "{ta{sv}}") <= 0) {
        found.refusal = "org.gnome.Shell.Introspect answered in a form this module cannot read";
        return found;
    }
    while (sd_bus_message_enter_container(message, 'e', "ta{sv}") > 0) {
        std::uint64_t id = 0;
        sd_bus_message_read_basic(message, 't', &id);
        found.windows.push_back(readWindow(message));
        sd_bus_message_exit_container(message);
    }
    return found;
}

}  // namespace tovra::gnome
