#pragma once
// Applications of an X desktop as desktop environments see them: one per client process with a
// top-level window, named and identified by its desktop entry.
#include <sys/types.h>
#include <xcb/xcb.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Connection.h"
#include "IconTheme.h"

namespace tovra::x11 {

using freedesktop::RgbaPixels;

struct DesktopApplication {
    std::optional<std::string> name;      // well-formed UTF-8
    std::optional<std::string> bundleId;  // the desktop-entry id, else the WM_CLASS class
    int activationPolicy = 0;             // 0 regular, 1 not shown as an application
    std::string entryIcon;                // the desktop entry's Icon, if any
    std::vector<xcb_window_t> windows;    // its top-level windows, in the window manager's order
};

// In the order the window manager lists its clients (the root's mapped top-level windows when
// no EWMH window manager runs). Empty without a connection.
std::vector<DesktopApplication> runningDesktopApplications();

// The application of _NET_ACTIVE_WINDOW, believed only while an EWMH window manager runs.
std::optional<DesktopApplication> activeDesktopApplication();

// The largest image of a window's _NET_WM_ICON where the server's reply holds it: 0xAARRGGBB
// words, not premultiplied, row after row, so that an icon's megabytes are not copied.
struct WindowIcon {
    std::uint32_t width = 0, height = 0;
    const std::uint32_t* argb = nullptr;
    std::unique_ptr<void, FreeReply> reply;  // holds argb
};

// The same pixels as RGBA bytes.
RgbaPixels rgbaOf(const WindowIcon& icon);

// An application's icon: the pixels a window carries, or a PNG file of the icon theme.
struct ApplicationIcon {
    std::optional<WindowIcon> pixels;
    std::filesystem::path pngFile;  // when there are no pixels
};

// The largest valid image of the first of the windows whose _NET_WM_ICON has one, else the
// desktop entry's icon from the icon theme.
std::optional<ApplicationIcon> applicationIcon(const DesktopApplication& application);

}  // namespace tovra::x11
