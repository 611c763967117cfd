#pragma once
// The windows GNOME Shell lists through org.gnome.Shell.Introspect.GetWindows, which the shell
// answers only for callers it trusts (its own tools, or all in unsafe mode); everyone else gets
// AccessDenied. Mutter alone has no such interface.
#include <optional>
#include <string>
#include <vector>

#include "SessionBus.h"

namespace tovra::gnome {

struct ShellWindow {
    std::string appId;  // the desktop-file id the shell matched, with ".desktop"; may be empty
    std::string wmClass;
    bool focused = false;
};

struct ShellWindows {
    std::vector<ShellWindow> windows;    // the shell's order
    std::optional<std::string> refusal;  // why there is no list; none when there is one
};

ShellWindows shellWindows(SessionBus& bus);

}  // namespace tovra::gnome
