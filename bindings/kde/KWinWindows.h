#pragma once
// The windows KWin manages, asked through KWin's scripting over the session bus: the module loads
// a small script (org.kde.kwin.Scripting) that lists the windows and reports them back by calling
// a method of ours on the bus, then unloads it. One exchange costs a script load, a run and the
// report: some milliseconds, paid on every call. KWin runs a loaded script only through its
// start request, which also starts any other loaded script that is not running yet; KWin starts
// its own at once, so only another client's script that waits for its own start would be.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovra::kde {

struct KWinWindow {
    std::int64_t pid = 0;
    std::string desktopFile;  // KWin's desktop file name (the Wayland app id, or what X names)
    std::string resourceClass;
    std::string resourceName;
    std::string caption;
    bool regular = false;  // a normal window or a dialog, not kept off the taskbar
    bool active = false;
};

// In KWin's order; none (with the reason in why) when KWin or its scripting cannot be reached.
std::optional<std::vector<KWinWindow>> kwinWindows(std::string& why);

}  // namespace tovra::kde
