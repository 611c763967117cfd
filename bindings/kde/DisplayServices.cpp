/*
 * Answers display queries and carries out display changes through a SessionUse opened by each call
 * that needs the devices. Queries copy what they need out of the session, so the handles they
 * return do not depend on it. Changes are gathered in a configuration between beginConfiguration
 * and completeConfiguration; setOrientation skips that step with a single change. Both ways end in
 * applyChanges, which looks up the modes, plans a layout and applies it. Without a session or a
 * matching device, queries return 0, null, an empty result or an error code.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "BindingHandles.h"
#include "KdeDisplayServices.h"
#include "OutputLayout.h"
#include "Session.h"

namespace tovra::kde {

// The seam's handles as this module makes them: copies, so that they outlive the devices' state.
struct Mode : common::BindingHandle<Mode, platform::DisplayMode> {
    // The one field configureDisplayWithMode passes on; the pixel sizes are looked up again when
    // the configuration completes.
    std::int32_t number = 0;
    std::int32_t width = 0;  // pixels
    std::int32_t height = 0;
    std::int32_t refresh = 0;  // millihertz
    double scale = 1;          // the device's, for the size in points
};

using Modes = common::ModeListOf<Mode>;

// One batch of requests in the order they were made, owned by the caller from beginConfiguration
// until completeConfiguration frees it.
struct Changes : common::BindingHandle<Changes, platform::Configuration> {
    std::vector<Change> changes;
    bool refused = false;  // a request this desktop cannot do: the completion fails
};

// Holds only the identifier, so setOrientation finds the device afresh and copes with one that has
// gone since.
struct Turner : common::BindingHandle<Turner, platform::DisplayObject> {
    explicit Turner(DisplayId shown) : display(shown) {}
    DisplayId display = 0;
};

namespace {

// The single failure status of the calls that read the mode table by index.
constexpr int kTableFailure = kIllegalArgument;

Mode copied(const OutputMode& mode, double scale) {
    Mode copy;
    copy.number = mode.number;
    copy.width = mode.width;
    copy.height = mode.height;
    copy.refresh = mode.refresh;
    copy.scale = scale;
    return copy;
}

// Pixels over scale, rounded to the nearest point: 3840 at 1.5 gives 2560, and 1366 at 1.5 gives
// 911 from 910.67. A scale of 0 or less counts as 1, and a negative size becomes 0 before it could
// wrap in the unsigned result.
std::uint64_t points(std::int32_t pixels, double scale) {
    const double value = scale > 0 ? pixels / scale : pixels;
    return value > 0 ? static_cast<std::uint64_t>(std::lround(value)) : 0;
}

// Refresh in whole hertz, rounded, as the table holds it.
std::uint16_t wholeHertz(std::int32_t millihertz) {
    // Adding 500 before the integer division rounds to nearest: 59940 gives 60440 / 1000 = 60, and
    // 59400 gives 59. The clamp keeps the narrowing cast from wrapping.
    return static_cast<std::uint16_t>(std::clamp((millihertz + 500) / 1000, 0, int{UINT16_MAX}));
}

// The sizes stay in pixels here, with the scale carried beside them in extraFloat.
platform::ModeDescription described(const OutputMode& mode, double scale) {
    platform::ModeDescription description;
    description.modeNumber = mode.number;
    description.width = static_cast<std::uint32_t>(std::max(mode.width, 0));
    description.height = static_cast<std::uint32_t>(std::max(mode.height, 0));
    description.refresh = wholeHertz(mode.refresh);
    description.extraFloat = static_cast<float>(scale);
    return description;
}

// The mode changes' pixel sizes as the devices give them now; false when a mode has gone.
bool resolveModes(const Session& session, std::vector<Change>& changes) {
    for (Change& change : changes) {
        if (change.kind != Change::Kind::Mode) {
            continue;
        }
        const OutputDevice* device = session.device(change.display);
        const OutputMode* mode = device != nullptr ? device->modeNumbered(change.mode) : nullptr;
        // A display that has gone ends up here too, since it leaves mode null.
        if (mode == nullptr) {
            return false;
        }
        change.pixelWidth = mode->width;
        change.pixelHeight = mode->height;
    }
    return true;
}

// Takes the changes by value because resolveModes fills in their pixel sizes. That has to come
// before planLayout, which is given the completed changes. A mode that cannot be found or a layout
// that cannot be planned returns before anything is applied, so a batch with one bad mode changes
// nothing.
int applyChanges(std::vector<Change> changes) {
    SessionUse session;
    if (!session) {
        return kApplyFailed;
    }
    if (!resolveModes(*session.get(), changes)) {
        return kIllegalArgument;
    }
    const std::optional<std::vector<Placement>> target = planLayout(session->layout(), changes);
    if (!target) {
        return kIllegalArgument;
    }
    const int status = session->apply(*target);
    // Asked whatever apply returned, because a Wayland display error is permanent and the
    // connection cannot be used again. The caller still gets the status of apply.
    if (wl_display_get_error(session->display()) != 0) {
        session.broken();
    }
    return status;
}

}  // namespace

DisplayId KdeDisplayServices::mainDisplayId() {
    SessionUse session;
    const OutputDevice* main = session ? session->mainDevice() : nullptr;
    return main != nullptr ? main->display() : 0;
}

// Returns how many displays there are, not how many were written: with three devices and a
// capacity of 2, two identifiers are stored and 3 is returned. A null array only counts.
std::uint32_t KdeDisplayServices::onlineDisplayList(std::uint32_t capacity, DisplayId* displays) {
    SessionUse session;
    if (!session) {
        return 0;
    }
    std::uint32_t count = 0;
    for (const OutputDevice* device : session->devices()) {
        if (count < capacity && displays != nullptr) {
            displays[count] = device->display();
        }
        ++count;
    }
    return count;
}

double KdeDisplayServices::displayRotation(DisplayId display) {
    SessionUse session;
    const OutputDevice* device = session ? session->device(display) : nullptr;
    // The low two bits of a Wayland transform are the quarter turns and the next bit is the flip,
    // which the mask drops: 5 & 3 is 1, so a flipped quarter turn reads as 90 degrees.
    return device != nullptr ? 90.0 * (device->state().transform & 3) : 0;
}

// The caller owns the list and gives it back through releaseModeList. Each entry keeps the scale
// of this moment, so a later scale change does not alter its size in points.
platform::ModeList* KdeDisplayServices::copyAllDisplayModes(DisplayId display) {
    SessionUse session;
    const OutputDevice* device = session ? session->device(display) : nullptr;
    if (device == nullptr) {
        return nullptr;
    }
    auto list = std::make_unique<Modes>();
    for (const auto& mode : device->modes()) {
        list->modes.push_back(copied(*mode, device->state().scale));
    }
    return list.release();
}

std::int64_t KdeDisplayServices::modeCount(const platform::ModeList* modes) {
    return Modes::count(modes);
}

const platform::DisplayMode* KdeDisplayServices::modeAt(const platform::ModeList* modes,
                                                        std::int64_t index) {
    return Modes::at(modes, index);
}

void KdeDisplayServices::releaseModeList(platform::ModeList* modes) noexcept {
    Modes::release(modes);
}

// Also null when the device is known but has no current mode. The caller owns the copy and ends it
// with releaseDisplayMode.
platform::DisplayMode* KdeDisplayServices::copyDisplayMode(DisplayId display) {
    SessionUse session;
    const OutputDevice* device = session ? session->device(display) : nullptr;
    const OutputMode* mode = device != nullptr ? device->currentMode() : nullptr;
    if (mode == nullptr) {
        return nullptr;
    }
    return std::make_unique<Mode>(copied(*mode, device->state().scale)).release();
}

void KdeDisplayServices::releaseDisplayMode(platform::DisplayMode* mode) noexcept {
    Mode::release(mode);
}

std::uint64_t KdeDisplayServices::modePixelWidth(const platform::DisplayMode* mode) {
    // A negative width would turn into a huge number in the unsigned cast, so it is raised to 0
    // first.
    return mode != nullptr ? static_cast<std::uint64_t>(std::max(Mode::of(mode)->width, 0)) : 0;
}

std::uint64_t KdeDisplayServices::modePixelHeight(const platform::DisplayMode* mode) {
    return mode != nullptr ? static_cast<std::uint64_t>(std::max(Mode::of(mode)->height, 0)) : 0;
}

// Points are logical pixels: the mode's pixels over the device's scale.
std::uint64_t KdeDisplayServices::modeWidth(const platform::DisplayMode* mode) {
    return mode != nullptr ? points(Mode::of(mode)->width, Mode::of(mode)->scale) : 0;
}

std::uint64_t KdeDisplayServices::modeHeight(const platform::DisplayMode* mode) {
    return mode != nullptr ? points(Mode::of(mode)->height, Mode::of(mode)->scale) : 0;
}

double KdeDisplayServices::modeRefreshRate(const platform::DisplayMode* mode) {
    // Keeps the fraction that the mode table rounds away: 59940 millihertz is 59.94 here and 60
    // there.
    return mode != nullptr ? Mode::of(mode)->refresh / 1000.0 : 0;
}

// The handle must go to completeConfiguration in the end, even to drop the changes, as no other
// call here frees it.
int KdeDisplayServices::beginConfiguration(platform::Configuration** config) {
    if (config == nullptr) {
        return kIllegalArgument;
    }
    *config = std::make_unique<Changes>().release();
    return 0;
}

int KdeDisplayServices::configureDisplayWithMode(platform::Configuration* config, DisplayId display,
                                                 const platform::DisplayMode* mode) {
    if (config == nullptr || mode == nullptr || display == 0) {
        return kIllegalArgument;
    }
    // Only the number is taken, so the caller may release the mode before the configuration
    // completes.
    return configureDisplayMode(config, display, Mode::of(mode)->number);
}

// KWin's output management (version 3 and the description we build from) cannot show one
// output's picture on another: mirroring is refused, ending it means keeping a display apart.
int KdeDisplayServices::configureMirrorOfDisplay(platform::Configuration* config, DisplayId display,
                                                 DisplayId master) {
    if (config == nullptr || display == 0) {
        return kIllegalArgument;
    }
    if (master != 0) {
        // The mark outlasts this call: a caller that ignores the status still has the whole batch
        // fail at completion, the valid changes in it included.
        Changes::of(config)->refused = true;
        return kIllegalArgument;
    }
    Change extend;
    extend.kind = Change::Kind::Extend;
    extend.display = display;
    Changes::of(config)->changes.push_back(extend);
    return 0;
}

// KWin keeps what it applies for the next session itself; the option has nothing to choose.
int KdeDisplayServices::completeConfiguration(platform::Configuration* config, int /*option*/) {
    if (config == nullptr) {
        return kIllegalArgument;
    }
    // Takes ownership before the first check, so the configuration is freed on failure as well as
    // on success and the handle must not be used again.
    const std::unique_ptr<Changes> ended(Changes::of(config));
    if (ended->refused) {
        return kIllegalArgument;
    }
    return applyChanges(std::move(ended->changes));
}

int KdeDisplayServices::numberOfDisplayModes(DisplayId display, int* count) {
    SessionUse session;
    const OutputDevice* device = session ? session->device(display) : nullptr;
    if (device == nullptr || count == nullptr) {
        return kTableFailure;
    }
    *count = static_cast<int>(device->modes().size());
    return 0;
}

int KdeDisplayServices::displayModeDescription(DisplayId display, int index,
                                               unsigned char* description, int length) {
    // The length is tested before anything is written, as a shorter buffer would be overrun by the
    // memset below.
    if (description == nullptr || length < platform::kModeDescriptionLength || index < 0) {
        return kTableFailure;
    }
    SessionUse session;
    const OutputDevice* device = session ? session->device(display) : nullptr;
    // The index is known not to be negative by now, so the cast keeps its value. Valid positions
    // run from 0 to the size less one.
    if (device == nullptr || static_cast<std::size_t>(index) >= device->modes().size()) {
        return kTableFailure;
    }
    // Bytes that the encoder leaves alone then read as 0, not as the caller's old content.
    std::memset(description, 0, platform::kModeDescriptionLength);
    platform::encodeModeDescription(
        described(*device->modes()[static_cast<std::size_t>(index)], device->state().scale),
        description);
    return 0;
}

int KdeDisplayServices::currentDisplayMode(DisplayId display, int* index) {
    SessionUse session;
    const OutputDevice* device = session ? session->device(display) : nullptr;
    const OutputMode* current = device != nullptr ? device->currentMode() : nullptr;
    if (current == nullptr || index == nullptr) {
        return kTableFailure;
    }
    // The result is a position in modes(), the same counting that displayModeDescription takes,
    // and not the mode's own number.
    const auto& modes = device->modes();
    const auto found = std::find_if(modes.begin(), modes.end(),
                                    [current](const auto& mode) { return mode.get() == current; });
    *index = static_cast<int>(found - modes.begin());
    return 0;
}

int KdeDisplayServices::configureDisplayMode(platform::Configuration* config, DisplayId display,
                                             int modeNumber) {
    if (config == nullptr) {
        return kIllegalArgument;
    }
    // Checked at completion: a number that names no mode of the display then fails it.
    Change mode;
    mode.kind = Change::Kind::Mode;
    mode.display = display;
    mode.mode = modeNumber;
    Changes::of(config)->changes.push_back(mode);
    // The status comes after the change was queued, so a bad request is reported now and still
    // reaches completion.
    return display != 0 && modeNumber > 0 ? 0 : kIllegalArgument;
}

platform::DisplayObject* KdeDisplayServices::createDisplayObject(DisplayId display) {
    SessionUse session;
    if (!session || session->device(display) == nullptr) {
        return nullptr;
    }
    return std::make_unique<Turner>(display).release();
}

void KdeDisplayServices::setOrientation(platform::DisplayObject* object, int degrees) {
    // Lets through 0, 90, 180 and 270 only, which become 0 to 3 quarter turns below.
    if (object == nullptr || degrees < 0 || degrees >= 360 || degrees % 90 != 0) {
        return;  // nothing to request
    }
    Change turn;
    turn.kind = Change::Kind::Rotation;
    turn.display = Turner::of(object)->display;
    turn.quarterTurns = degrees / 90;
    // Applied at once, without a configuration. The status is dropped because this method returns
    // nothing.
    applyChanges({turn});
}

void KdeDisplayServices::releaseDisplayObject(platform::DisplayObject* object) noexcept {
    Turner::release(object);
}

// One look at the devices for the whole table, not one per entry.
std::optional<std::vector<platform::ModeDescription>> KdeDisplayServices::modeTable(
    DisplayId display) {
    SessionUse session;
    const OutputDevice* device = session ? session->device(display) : nullptr;
    std::vector<platform::ModeDescription> table;
    if (device == nullptr) {
        return table;  // as a refused count: no entries
    }
    for (const auto& mode : device->modes()) {
        table.push_back(described(*mode, device->state().scale));
    }
    return table;
}

std::optional<std::string> KdeDisplayServices::displayName(DisplayId display) {
    SessionUse session;
    const OutputDevice* device = session ? session->device(display) : nullptr;
    // The name is copied into the result, so it does not refer to the device's state after the
    // session use ends.
    return device != nullptr ? std::optional<std::string>(device->state().name) : std::nullopt;
}

std::optional<platform::Frame> KdeDisplayServices::displayFrame(DisplayId display) {
    SessionUse session;
    const OutputDevice* device = session ? session->device(display) : nullptr;
    return device != nullptr ? session->frame(*device) : std::nullopt;
}

}  // namespace tovra::kde
