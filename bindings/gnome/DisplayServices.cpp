// Every query reads one fresh GetCurrentState, so that a change made by anyone (the shell's
// settings, a hot-plug) shows at once; a transaction becomes one ApplyMonitorsConfig at
// completion (DisplayLayout).
#include <cmath>
#include <memory>

#include "BindingHandles.h"
#include "DisplayLayout.h"
#include "GnomeDisplayServices.h"
#include "MonitorState.h"

namespace tovra::gnome {

// The seam's handles as this module makes them.
struct Mode : common::BindingHandle<Mode, platform::DisplayMode> {
    // Mutter's id for the mode, which configureDisplayWithMode copies into the change.
    std::string id;
    // Both pairs are already turned for a sideways display, so a reader must not swap them again.
    std::uint64_t pixelWidth = 0, pixelHeight = 0;
    std::uint64_t width = 0, height = 0;  // points: pixels over the logical monitor's scale
    double refresh = 0;
};

using Modes = common::ModeListOf<Mode>;

// An open transaction: changes pile up here in call order and nothing reaches Mutter before
// completeConfiguration, which also frees it.
struct Changes : common::BindingHandle<Changes, platform::Configuration> {
    std::vector<LayoutChange> changes;
};

// Keeps the id alone and no state, since the monitor may be gone by the time setOrientation uses
// it.
struct Rotator : common::BindingHandle<Rotator, platform::DisplayObject> {
    explicit Rotator(DisplayId shown) : display(shown) {}
    DisplayId display = 0;
};

namespace {

// Empty when the state could not be had. Callers keep the result in a local, because the monitor
// and mode pointers they take lead into it.
std::optional<MonitorState> state() {
    return currentState(sessionBus());
}

// The scale points are counted in: the logical monitor's, else what the mode prefers.
double scaleOf(const MonitorState& state, const Monitor& monitor, const MonitorMode& mode) {
    const LogicalMonitor* logical = state.logicalOf(monitor.identity);
    // The check for a scale above 0 matters because modeOf divides by the result.
    return logical != nullptr && logical->scale > 0 ? logical->scale : mode.preferredScale;
}

// A sideways display's modes are told turned, as the display shows them (1080x1920 for a turned
// 1920x1080), which is what the library's size rule for sideways displays expects.
bool sideways(const MonitorState& state, const Monitor& monitor) {
    const LogicalMonitor* logical = state.logicalOf(monitor.identity);
    // Odd transform numbers are the quarter turns, 90 and 270 degrees, flipped or not; even ones
    // leave width and height as they are.
    return logical != nullptr && logical->transform % 2 == 1;
}

Mode modeOf(const MonitorState& state, const Monitor& monitor, const MonitorMode& shown) {
    Mode mode;
    mode.id = shown.id;
    const bool turned = sideways(state, monitor);
    const std::int32_t width = turned ? shown.height : shown.width;
    const std::int32_t height = turned ? shown.width : shown.height;
    mode.pixelWidth = static_cast<std::uint64_t>(width);
    mode.pixelHeight = static_cast<std::uint64_t>(height);
    // The scale comes from the display as it is now, also for modes it is not showing. A 3840x2160
    // mode on a display turned sideways at scale 1.5 gives 2160x3840 pixels and 1440x2560 points.
    const double scale = scaleOf(state, monitor, shown);
    // Rounded, not cut off: 1366 pixels at scale 1.25 are 1092.8, so 1093 points.
    mode.width = static_cast<std::uint64_t>(std::lround(width / scale));
    mode.height = static_cast<std::uint64_t>(std::lround(height / scale));
    mode.refresh = shown.refresh;
    return mode;
}

// The private table's extra value: the scale Mutter prefers for the mode.
platform::ModeDescription descriptionOf(const MonitorMode& mode, int index, bool turned) {
    platform::ModeDescription description;
    // The number is the mode's place in the monitor's list, and configureDisplayMode takes it back
    // as such.
    description.modeNumber = index;
    description.width = static_cast<std::uint32_t>(turned ? mode.height : mode.width);
    description.height = static_cast<std::uint32_t>(turned ? mode.width : mode.height);
    // The field gets whole hertz, so 59.94 becomes 60, and modes that differ only by a fraction
    // look alike here.
    description.refresh = static_cast<std::uint16_t>(std::lround(mode.refresh));
    description.extraFloat = static_cast<float>(mode.preferredScale);
    return description;
}

int currentIndex(const Monitor& monitor) {
    for (std::size_t index = 0; index < monitor.modes.size(); ++index) {
        if (monitor.modes[index].current) {
            return static_cast<int>(index);
        }
    }
    // -1 tells that the monitor is not showing a mode; currentDisplayMode turns it into an error
    // status.
    return -1;
}

}  // namespace

DisplayId GnomeDisplayServices::mainDisplayId() {
    const std::optional<MonitorState> current = state();
    return current ? current->mainDisplay() : 0;
}

std::uint32_t GnomeDisplayServices::onlineDisplayList(std::uint32_t capacity, DisplayId* displays) {
    const std::optional<MonitorState> current = state();
    if (!current) {
        return 0;
    }
    std::uint32_t count = 0;
    // Goes through the state's monitors, not the logical ones, so a display that is switched off
    // is listed too. Those beyond the capacity are left out, and the count is of ids written; with
    // capacity 0 the array is not touched.
    for (const Monitor& monitor : current->monitors) {
        if (count < capacity) {
            displays[count++] = monitor.id;
        }
    }
    return count;
}

double GnomeDisplayServices::displayRotation(DisplayId display) {
    const std::optional<MonitorState> current = state();
    const Monitor* monitor = current ? current->monitor(display) : nullptr;
    const LogicalMonitor* logical =
        monitor != nullptr ? current->logicalOf(monitor->identity) : nullptr;
    // A display that is not shown reads as 0 degrees, the same as an upright one.
    return logical != nullptr ? degreesOfTransform(logical->transform) : 0;
}

// The caller owns the list and gives it back through releaseModeList; null means the display is
// unknown or the state could not be read. The order is the monitor's own, the one mode numbers
// count in.
platform::ModeList* GnomeDisplayServices::copyAllDisplayModes(DisplayId display) {
    const std::optional<MonitorState> current = state();
    const Monitor* monitor = current ? current->monitor(display) : nullptr;
    if (monitor == nullptr) {
        return nullptr;
    }
    auto list = std::make_unique<Modes>();
    for (const MonitorMode& mode : monitor->modes) {
        list->modes.push_back(modeOf(*current, *monitor, mode));
    }
    return list.release();
}

std::int64_t GnomeDisplayServices::modeCount(const platform::ModeList* modes) {
    return Modes::count(modes);
}

const platform::DisplayMode* GnomeDisplayServices::modeAt(const platform::ModeList* modes,
                                                          std::int64_t index) {
    return Modes::at(modes, index);
}

void GnomeDisplayServices::releaseModeList(platform::ModeList* modes) noexcept {
    Modes::release(modes);
}

platform::DisplayMode* GnomeDisplayServices::copyDisplayMode(DisplayId display) {
    const std::optional<MonitorState> current = state();
    const Monitor* monitor = current ? current->monitor(display) : nullptr;
    const MonitorMode* shown = monitor != nullptr ? monitor->currentMode() : nullptr;
    // Null for a display without a current mode as well as for an unknown one; otherwise the
    // caller owns the handle until releaseDisplayMode.
    return shown != nullptr ? std::make_unique<Mode>(modeOf(*current, *monitor, *shown)).release()
                            : nullptr;
}

void GnomeDisplayServices::releaseDisplayMode(platform::DisplayMode* mode) noexcept {
    Mode::release(mode);
}

// A null mode reads as 0 here and in the getters down to modeRefreshRate.
std::uint64_t GnomeDisplayServices::modePixelWidth(const platform::DisplayMode* mode) {
    return mode != nullptr ? Mode::of(mode)->pixelWidth : 0;
}

std::uint64_t GnomeDisplayServices::modePixelHeight(const platform::DisplayMode* mode) {
    return mode != nullptr ? Mode::of(mode)->pixelHeight : 0;
}

std::uint64_t GnomeDisplayServices::modeWidth(const platform::DisplayMode* mode) {
    return mode != nullptr ? Mode::of(mode)->width : 0;
}

std::uint64_t GnomeDisplayServices::modeHeight(const platform::DisplayMode* mode) {
    return mode != nullptr ? Mode::of(mode)->height : 0;
}

double GnomeDisplayServices::modeRefreshRate(const platform::DisplayMode* mode) {
    return mode != nullptr ? Mode::of(mode)->refresh : 0;
}

// Opens an empty change list without asking the bus anything. The caller holds it until
// completeConfiguration takes it over.
int GnomeDisplayServices::beginConfiguration(platform::Configuration** config) {
    if (config == nullptr) {
        return kLayoutIllegalArgument;
    }
    *config = std::make_unique<Changes>().release();
    return 0;
}

int GnomeDisplayServices::configureDisplayWithMode(platform::Configuration* config,
                                                   DisplayId display,
                                                   const platform::DisplayMode* mode) {
    if (config == nullptr || mode == nullptr) {
        return kLayoutIllegalArgument;
    }
    // Only the id is copied, so the mode handle may be released before the transaction ends.
    // Display and mode are checked at completion, so 0 here means noted, not possible.
    Changes::of(config)->changes.push_back({LayoutChange::Kind::Mode, display, Mode::of(mode)->id});
    return 0;
}

int GnomeDisplayServices::configureMirrorOfDisplay(platform::Configuration* config,
                                                   DisplayId display, DisplayId master) {
    if (config == nullptr) {
        return kLayoutIllegalArgument;
    }
    Changes::of(config)->changes.push_back({LayoutChange::Kind::Mirror, display, {}, master});
    return 0;
}

// Consumes the handle: the unique_ptr frees it on success and failure alike, so config must not be
// used again. An empty transaction succeeds without a call to the bus.
int GnomeDisplayServices::completeConfiguration(platform::Configuration* config, int /*option*/) {
    // Every change is temporary, whatever the option (see applyLayout for why).
    const std::unique_ptr<Changes> ended(Changes::of(config));
    if (!ended) {
        return kLayoutIllegalArgument;
    }
    return ended->changes.empty() ? 0 : applyChanges(sessionBus(), ended->changes);
}

int GnomeDisplayServices::numberOfDisplayModes(DisplayId display, int* count) {
    const std::optional<MonitorState> current = state();
    const Monitor* monitor = current ? current->monitor(display) : nullptr;
    if (count == nullptr || monitor == nullptr) {
        return kLayoutIllegalArgument;
    }
    *count = static_cast<int>(monitor->modes.size());
    return 0;
}

int GnomeDisplayServices::displayModeDescription(DisplayId display, int index,
                                                 unsigned char* description, int length) {
    const std::optional<MonitorState> current = state();
    const Monitor* monitor = current ? current->monitor(display) : nullptr;
    // A buffer shorter than kModeDescriptionLength is refused before anything is written. With 12
    // modes, indexes 0 to 11 pass.
    if (monitor == nullptr || description == nullptr || length < platform::kModeDescriptionLength ||
        index < 0 || static_cast<std::size_t>(index) >= monitor->modes.size()) {
        return kLayoutIllegalArgument;
    }
    platform::encodeModeDescription(descriptionOf(monitor->modes[static_cast<std::size_t>(index)],
                                                  index, sideways(*current, *monitor)),
                                    description);
    return 0;
}

int GnomeDisplayServices::currentDisplayMode(DisplayId display, int* index) {
    const std::optional<MonitorState> current = state();
    const Monitor* monitor = current ? current->monitor(display) : nullptr;
    const int shown = monitor != nullptr ? currentIndex(*monitor) : -1;
    if (index == nullptr || shown < 0) {
        return kLayoutIllegalArgument;
    }
    *index = shown;
    return 0;
}

int GnomeDisplayServices::configureDisplayMode(platform::Configuration* config, DisplayId display,
                                               int modeNumber) {
    const std::optional<MonitorState> current = state();
    const Monitor* monitor = current ? current->monitor(display) : nullptr;
    if (config == nullptr || monitor == nullptr || modeNumber < 0 ||
        static_cast<std::size_t>(modeNumber) >= monitor->modes.size()) {
        return kLayoutIllegalArgument;
    }
    // The number is turned into an id at once, because the plan is made later against a newly read
    // state, in which the list may have changed. Number 2 on a monitor with three modes picks the
    // last.
    Changes::of(config)->changes.push_back(
        {LayoutChange::Kind::Mode, display,
         monitor->modes[static_cast<std::size_t>(modeNumber)].id});
    return 0;
}

platform::DisplayObject* GnomeDisplayServices::createDisplayObject(DisplayId display) {
    const std::optional<MonitorState> current = state();
    if (!current || current->monitor(display) == nullptr) {
        return nullptr;
    }
    return std::make_unique<Rotator>(display).release();
}

void GnomeDisplayServices::setOrientation(platform::DisplayObject* object, int degrees) {
    const std::optional<std::uint32_t> transform = transformOfDegrees(degrees);
    if (object == nullptr || !transform) {
        return;  // nothing to request: the wait for the rotation tells the host
    }
    LayoutChange rotation{LayoutChange::Kind::Rotation, Rotator::of(object)->display, {}, 0, 0};
    rotation.transform = *transform;
    // A rotation does not wait for a transaction: it is planned and applied right here. The status
    // is dropped, as the function has no way to return it.
    applyChanges(sessionBus(), {rotation});
}

void GnomeDisplayServices::releaseDisplayObject(platform::DisplayObject* object) noexcept {
    Rotator::release(object);
}

std::optional<std::vector<platform::ModeDescription>> GnomeDisplayServices::modeTable(
    DisplayId display) {
    const std::optional<MonitorState> current = state();
    const Monitor* monitor = current ? current->monitor(display) : nullptr;
    if (monitor == nullptr) {
        return std::vector<platform::ModeDescription>{};  // as a refused count: no entries
    }
    std::vector<platform::ModeDescription> table;
    for (std::size_t index = 0; index < monitor->modes.size(); ++index) {
        // The same entries as displayModeDescription gives one by one, built from a single read of
        // the state, so they agree with each other.
        table.push_back(descriptionOf(monitor->modes[index], static_cast<int>(index),
                                      sideways(*current, *monitor)));
    }
    return table;
}

std::optional<std::string> GnomeDisplayServices::displayName(DisplayId display) {
    const std::optional<MonitorState> current = state();
    const Monitor* monitor = current ? current->monitor(display) : nullptr;
    // The name is the connector's, such as HDMI-1, not the model's.
    return monitor != nullptr ? std::optional<std::string>(monitor->identity.connector)
                              : std::nullopt;
}

std::optional<platform::Frame> GnomeDisplayServices::displayFrame(DisplayId display) {
    const std::optional<MonitorState> current = state();
    const Monitor* monitor = current ? current->monitor(display) : nullptr;
    const LogicalMonitor* logical =
        monitor != nullptr ? current->logicalOf(monitor->identity) : nullptr;
    const MonitorMode* shown = monitor != nullptr ? monitor->currentMode() : nullptr;
    if (logical == nullptr || shown == nullptr) {
        return std::nullopt;
    }
    // logicalSize is also what the planner lays the row out with, so frames here match the
    // positions it hands to Mutter. Displays mirrored together report the same origin.
    const Size size = logicalSize(*shown, logical->scale, logical->transform, current->layoutMode);
    return platform::Frame{static_cast<double>(logical->x), static_cast<double>(logical->y),
                           static_cast<double>(size.width), static_cast<double>(size.height)};
}

}  // namespace tovra::gnome
