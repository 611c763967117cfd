// Switching a display through its public mode list: the first mode that matches the request is
// applied in one permanent transaction. The copied list is released on every path, also when an
// exception other than the platform's passes through to the host.
#include <cmath>
#include <cstdint>

#include "Diagnostics.h"
#include "Guard.h"
#include "Messages.h"
#include "Owned.h"
#include "TovraAppKit/TovraAppKit.h"

namespace {

using tovra::platform::Configuration;
using tovra::platform::DisplayMode;
using tovra::platform::DisplayServices;
using tovra::platform::PlatformException;

enum class Orientation { upright, sideways, unknown };

DisplayServices& displayServices() {
    return tovra::platform::currentPlatform().displays();
}

// Sizes compare exactly; a sideways display takes the request swapped.
bool sizeMatches(DisplayServices& services, const DisplayMode* mode, const Resolution& request,
                 Orientation orientation) {
    const double width = static_cast<double>(services.modePixelWidth(mode));
    const double height = static_cast<double>(services.modePixelHeight(mode));
    if (orientation == Orientation::upright) {
        return width == request.width && height == request.height;
    }
    return width == request.height && height == request.width;
}

// Strictly within 1 Hz, so that 59.94 Hz serves a request of 60 while 59 and 61 do not.
bool refreshMatches(DisplayServices& services, const DisplayMode* mode, const Resolution& request) {
    return std::fabs(services.modeRefreshRate(mode) - request.refreshRate) < 1.0;
}

bool modeMatches(DisplayServices& services, const DisplayMode* mode, const Resolution& request,
                 Orientation orientation) {
    return sizeMatches(services, mode, request, orientation) &&
           refreshMatches(services, mode, request);
}

// How a scan ended: the plain form names a failed switch and a missing match differently.
enum class Switch { applied, failed, noMatch };

// The configure and complete steps of the transaction. A refused configure step still completes
// the transaction (a begun one is never cancelled), which then changes nothing.
Switch applyPermanently(DisplayServices& services, Configuration* config, DisplayId display,
                        const DisplayMode* mode) {
    const bool configured = services.configureDisplayWithMode(config, display, mode) == 0;
    const bool completed =
        services.completeConfiguration(config, tovra::platform::kPermanentConfiguration) == 0;
    return configured && completed ? Switch::applied : Switch::failed;
}

Switch logCaught(const PlatformException& exception) {
    tovra::logLine(tovra::messages::kSetResolutionException, exception.description());
    return Switch::noMatch;
}

}  // namespace

extern "C" {

bool SetDisplayResolutionEx(DisplayId display, Resolution request) {
    // A NaN size passes this test and then matches no mode.
    if (display == 0 || request.width <= 0 || request.height <= 0) {
        tovra::logLine(tovra::messages::kInvalidDisplayOrResolution);
        return false;
    }
    DisplayServices& services = displayServices();
    Switch outcome = Switch::noMatch;
    {
        const tovra::OwnedModeList modes = tovra::copyAllDisplayModes(services, display);
        if (!modes) {
            tovra::logLine(tovra::messages::kNoDisplayModes);
            return false;
        }
        outcome = tovra::guarded(
            [&] {
                // Every rotation but exactly 0 or 180 counts as sideways here.
                const double rotation = services.displayRotation(display);
                const Orientation orientation =
                    rotation == 0 || rotation == 180 ? Orientation::upright : Orientation::sideways;
                const std::int64_t count = services.modeCount(modes.get());
                for (std::int64_t i = 0; i < count; ++i) {
                    const DisplayMode* mode = services.modeAt(modes.get(), i);
                    if (!modeMatches(services, mode, request, orientation)) {
                        continue;
                    }
                    Configuration* config = nullptr;
                    if (services.beginConfiguration(&config) != 0) {
                        continue;  // a later match may still get a configuration
                    }
                    return applyPermanently(services, config, display, mode);
                }
                return Switch::noMatch;
            },
            logCaught);
    }  // the list is released here
    if (outcome == Switch::applied) {
        return true;
    }
    tovra::logLine(tovra::messages::kSetResolutionFailed, request.width, request.height,
                   request.refreshRate);
    return false;
}

int SetDisplayResolution(DisplayId display, Resolution request) {
    DisplayServices& services = displayServices();
    Switch outcome = Switch::noMatch;
    {
        const tovra::OwnedModeList modes = tovra::copyAllDisplayModes(services, display);
        if (!modes) {
            tovra::logLine(tovra::messages::kNoDisplayModes);
            return 0;
        }
        outcome = tovra::guarded(
            [&] {
                const std::int64_t count = services.modeCount(modes.get());
                const double rotation = services.displayRotation(display);
                const Orientation orientation =
                    rotation == 0 || rotation == 180    ? Orientation::upright
                    : rotation == 90 || rotation == 270 ? Orientation::sideways
                                                        : Orientation::unknown;
                if (orientation == Orientation::unknown) {
                    return Switch::noMatch;  // off the right angles no mode matches
                }
                for (std::int64_t i = 0; i < count; ++i) {
                    const DisplayMode* mode = services.modeAt(modes.get(), i);
                    if (!modeMatches(services, mode, request, orientation)) {
                        continue;
                    }
                    // The beginning's status is not read; a configuration that did not complete
                    // is still no success.
                    Configuration* config = nullptr;
                    services.beginConfiguration(&config);
                    return applyPermanently(services, config, display, mode);
                }
                return Switch::noMatch;
            },
            logCaught);
    }  // the list is released here
    if (outcome == Switch::applied) {
        return 1;
    }
    // A mode matched but did not take: saying none matched would name the wrong cause.
    tovra::logLine(outcome == Switch::failed ? tovra::messages::kSetResolutionFailed
                                             : tovra::messages::kNoMatchingResolution,
                   request.width, request.height, request.refreshRate);
    return 0;
}

}  // extern "C"
