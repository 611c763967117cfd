// The read side of display control: main display, current mode, mode lists, largest size,
// rotation and screen frames. Nothing here changes the desktop.
#include <cmath>

#include "Diagnostics.h"
#include "Messages.h"
#include "Owned.h"
#include "TovraAppKit/TovraAppKit.h"

namespace {

using tovra::platform::DisplayServices;

DisplayServices& displayServices() {
    return tovra::platform::currentPlatform().displays();
}

tovra::platform::ModeList* platformList(ModeList modes) {
    return reinterpret_cast<tovra::platform::ModeList*>(modes);
}

// A resolution is always the mode's pixel size and refresh rate; a missing mode reads as zeros.
Resolution resolutionOf(DisplayServices& services, const tovra::platform::DisplayMode* mode) {
    return Resolution{static_cast<double>(services.modePixelWidth(mode)),
                      static_cast<double>(services.modePixelHeight(mode)),
                      services.modeRefreshRate(mode)};
}

}  // namespace

extern "C" {

DisplayId GetMainDisplayID(void) {
    return displayServices().mainDisplayId();
}

Resolution GetDisplayResolution(DisplayId display) {
    DisplayServices& services = displayServices();
    const tovra::OwnedDisplayMode mode(services, services.copyDisplayMode(display));
    const Resolution resolution = resolutionOf(services, mode.get());
    tovra::logLine(tovra::messages::kResolution, resolution.width, resolution.height,
                   resolution.refreshRate);
    return resolution;
}

ModeList GetAllDisplayModes(DisplayId display) {
    return reinterpret_cast<ModeList>(displayServices().copyAllDisplayModes(display));
}

ModeCount GetModesCount(ModeList modes) {
    if (modes == nullptr) {
        return 0;
    }
    return displayServices().modeCount(platformList(modes));
}

Resolution GetDisplayResolutionFromMode(ModeList modes, int index) {
    if (modes == nullptr) {
        return Resolution{};
    }
    DisplayServices& services = displayServices();
    // An index outside the list would read past it; answer zeros as for a missing mode.
    if (index < 0 || index >= services.modeCount(platformList(modes))) {
        return Resolution{};
    }
    return resolutionOf(services, services.modeAt(platformList(modes), index));
}

void ReleaseModes(ModeList modes) {
    if (modes != nullptr) {
        displayServices().releaseModeList(platformList(modes));
    }
}

DisplaySize GetMaxSupportedResolution(DisplayId display) {
    DisplayServices& services = displayServices();
    const tovra::OwnedModeList modes = tovra::copyAllDisplayModes(services, display);
    if (!modes) {
        tovra::logLine(tovra::messages::kNoSupportedResolutions);
        return DisplaySize{0, 0};
    }
    // Larger in either dimension replaces the best as a pair, so the answer follows list order.
    DisplaySize best{0, 0};
    const std::int64_t count = services.modeCount(modes.get());
    for (std::int64_t i = 0; i < count; ++i) {
        const tovra::platform::DisplayMode* mode = services.modeAt(modes.get(), i);
        const double width = static_cast<double>(services.modeWidth(mode));
        const double height = static_cast<double>(services.modeHeight(mode));
        if (best.width < width || best.height < height) {
            best = DisplaySize{width, height};
        }
    }
    return best;
}

int GetDisplayRotation(DisplayId display) {
    // lround rounds halves away from zero.
    return static_cast<int>(std::lround(displayServices().displayRotation(display)));
}

int GetScreenRects(ScreenRect** rects) {
    // Nowhere to put the frames: answer before anything is asked of the platform.
    if (rects == nullptr) {
        return 0;
    }
    tovra::platform::Platform& platform = tovra::platform::currentPlatform();
    const std::vector<std::optional<tovra::platform::Frame>> screens = platform.screens().screens();
    const int count = static_cast<int>(screens.size());
    if (*rects == nullptr) {
        *rects = static_cast<ScreenRect*>(
            platform.system().allocate(static_cast<std::size_t>(count) * sizeof(ScreenRect)));
        if (*rects == nullptr) {
            return 0;
        }
    }
    for (int i = 0; i < count; ++i) {
        const auto& screen = screens[static_cast<std::size_t>(i)];
        (*rects)[i] = screen ? ScreenRect{screen->x, screen->y, screen->width, screen->height}
                             : ScreenRect{0, 0, 0, 0};
    }
    return count;
}

}  // extern "C"
