// How displays are arranged and turned: mirroring, extending, and rotation with confirmation.
#include <algorithm>
#include <cstdint>

#include "Diagnostics.h"
#include "Guard.h"
#include "Messages.h"
#include "Owned.h"
#include "TovraAppKit/TovraAppKit.h"

namespace {

using tovra::platform::DisplayServices;

constexpr std::uint32_t kOnlineDisplayCapacity = 10;
constexpr int kModeTypeMirror = 0;
constexpr int kModeTypeExtend = 1;
constexpr int kRotationLimitSeconds = 10;
// Short enough that a rotation is seen within a poll of showing, long enough not to spin a core.
constexpr int kRotationPollPauseMilliseconds = 10;

DisplayServices& displayServices() {
    return tovra::platform::currentPlatform().displays();
}

// One mirroring transaction; true when every step of it was accepted. Nothing is opened for no
// display or a display mirroring itself, which counts as accepted.
bool mirrorInItsOwnTransaction(DisplayId display, DisplayId master) {
    if (display == 0 || display == master) {
        return true;
    }
    if (master != 0 && tovra::unavailableLogged(tovra::platform::Feature::Mirroring)) {
        return false;
    }
    DisplayServices& services = displayServices();
    tovra::platform::Configuration* config = nullptr;
    const bool begun = services.beginConfiguration(&config) == 0;
    const bool configured = services.configureMirrorOfDisplay(config, display, master) == 0;
    const bool completed =
        services.completeConfiguration(config, tovra::platform::kPermanentConfiguration) == 0;
    return begun && configured && completed;
}

}  // namespace

extern "C" {

void SetDisplayMirrorOfDisplay(DisplayId display, DisplayId master) {
    mirrorInItsOwnTransaction(display, master);  // keeps no result
}

bool SetDisplayModeType(int type) {
    return tovra::guarded(
        [type] {
            DisplayServices& services = displayServices();
            DisplayId displays[kOnlineDisplayCapacity] = {};
            const std::uint32_t count =
                std::min(services.onlineDisplayList(kOnlineDisplayCapacity, displays),
                         kOnlineDisplayCapacity);
            if (count < 2) {
                tovra::logLine(tovra::messages::kDisplayCount, static_cast<int>(count));
                return false;
            }
            const DisplayId main = services.mainDisplayId();
            // Every secondary display is walked even after one was refused.
            bool everyOneAccepted = true;
            for (std::uint32_t i = 0; i < count; ++i) {
                const DisplayId display = displays[i];
                if (display == main) {
                    continue;
                }
                if (type == kModeTypeExtend) {
                    everyOneAccepted = mirrorInItsOwnTransaction(display, 0) && everyOneAccepted;
                } else if (type == kModeTypeMirror) {
                    everyOneAccepted = mirrorInItsOwnTransaction(display, main) && everyOneAccepted;
                } else {
                    tovra::logLine(tovra::messages::kUnhandledModeType, type);
                }
            }
            // An unknown type changed nothing, so it must not read as success.
            return (type == kModeTypeMirror || type == kModeTypeExtend) && everyOneAccepted;
        },
        [](const tovra::platform::PlatformException& exception) {
            tovra::logLine(tovra::messages::kModeTypeException, exception.description());
            return false;
        });
}

bool SetDisplayRotation(DisplayId display, int degrees) {
    tovra::platform::Platform& platform = tovra::platform::currentPlatform();
    DisplayServices& services = platform.displays();
    tovra::platform::System& system = platform.system();

    // Without a display object nothing is requested, and the wait below runs all the same.
    const tovra::OwnedDisplayObject object(services, services.createDisplayObject(display));
    if (object.get() != nullptr) {
        services.setOrientation(object.get(), degrees);
    }

    const std::int64_t start = system.wallClockSeconds();
    const double target = degrees;
    std::uint64_t reported = 0;
    double rotation = 0;
    for (;;) {
        rotation = services.displayRotation(display);
        if (rotation == target) {
            break;
        }
        // Unsigned on purpose: a clock that steps back gives a huge count and ends the wait.
        const auto elapsed = static_cast<std::uint64_t>(system.wallClockSeconds() - start);
        if (elapsed > reported) {
            system.writeStandardOutput(tovra::formatMessage(
                tovra::messages::kRotationWaiting, static_cast<unsigned long>(elapsed),
                kRotationLimitSeconds, static_cast<int>(display)));
        }
        reported = elapsed;
        if (elapsed >= static_cast<std::uint64_t>(kRotationLimitSeconds)) {
            system.writeStandardError(tovra::formatMessage(tovra::messages::kRotationUnconfirmed,
                                                           static_cast<int>(display), degrees));
            break;
        }
        system.sleepMilliseconds(kRotationPollPauseMilliseconds);
    }
    return rotation == target;
}

}  // extern "C"
