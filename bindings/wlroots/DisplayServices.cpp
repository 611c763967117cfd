/*
 * Answers display queries from the session's views and gathers layout changes until they are
 * applied together. A query takes its own copy of the views, picks one online display by id and
 * returns plain values or handles that hold copies. Changes are appended to a configuration handle
 * between beginConfiguration and completeConfiguration, which passes them to applyLayout and ends
 * the handle; setOrientation skips the handle and applies at once. Mode numbers are one-based
 * positions in a display's mode list, so they hold only while that list keeps its order.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "BindingHandles.h"
#include "Layout.h"
#include "Session.h"
#include "WlrootsDisplayServices.h"

namespace tovra::wlroots {

// The seam's handles as this module makes them: plain values, no compositor objects, so that a
// handle outlives any change of the compositor's.
struct Mode : common::BindingHandle<Mode, platform::DisplayMode> {
    Mode(const OutputMode& shown, double modeScale) : mode(shown), scale(modeScale) {}
    OutputMode mode;
    // The display's scale when the handle was made; modeWidth and modeHeight divide by it without
    // asking the session again, so a later change of scale does not reach an old handle.
    double scale = 1;
};

using Modes = common::ModeListOf<Mode>;

// The changes stay in call order, and applyLayout plans them in that order, so a later change
// builds on the earlier ones.
struct Changes : common::BindingHandle<Changes, platform::Configuration> {
    std::vector<LayoutChange> changes;
};

// Holds only the id, so the display may go offline while the object lives; applyLayout looks the
// id up again on each rotation.
struct Rotator : common::BindingHandle<Rotator, platform::DisplayObject> {
    explicit Rotator(DisplayId shown) : display(shown) {}
    DisplayId display = 0;
};

namespace {

constexpr float kExtraFloat = 1.0F;

// The returned vector is built before the temporary Session::Use ends, so callers work on a
// snapshot that is their own.
std::vector<DisplayView> displays() {
    return Session::Use(Session::instance()).displays();
}

// An id of 0, an unknown id and an offline display all give nullopt, so callers cannot tell them
// apart.
std::optional<DisplayView> onlineDisplay(DisplayId display) {
    if (display == 0) {
        return std::nullopt;
    }
    for (DisplayView& view : displays()) {
        if (view.id == display && view.online) {
            // The vector is this function's own copy and the loop ends here, so moving saves a
            // second copy of the mode list.
            return std::move(view);
        }
    }
    return std::nullopt;
}

platform::ModeDescription described(const OutputMode& mode, int index) {
    platform::ModeDescription description;
    description.modeNumber = index + 1;  // never 0 or -1
    description.width = static_cast<std::uint32_t>(mode.width);
    description.height = static_cast<std::uint32_t>(mode.height);
    // Rounds to whole hertz, so 59940 gives 60, and clamps before the cast, which would otherwise
    // wrap 65536 to 0. Modes of 59940 and 60000 read the same here; the mode number tells them
    // apart.
    description.refresh = static_cast<std::uint16_t>(
        std::clamp(std::lround(mode.refreshMilliHertz / 1000.0), 0L, long{UINT16_MAX}));
    description.extraFloat = kExtraFloat;
    return description;
}

// 1366 pixels at scale 1.5 are 910.67 and give 911. The max keeps a negative value out of the
// unsigned cast.
std::uint64_t points(std::int32_t pixels, double scale) {
    return static_cast<std::uint64_t>(std::max(0.0, std::round(pixels / scale)));
}

}  // namespace

// The first online display with its frame at the origin wins, even when another online display is
// listed before it. Without one, the first online display stands in, and 0 means that none is
// online.
DisplayId WlrootsDisplayServices::mainDisplayId() {
    const std::vector<DisplayView> views = displays();
    DisplayId first = 0;
    for (const DisplayView& view : views) {
        if (!view.online) {
            continue;
        }
        if (view.hasFrame && view.frame.x == 0 && view.frame.y == 0) {
            return view.id;
        }
        if (first == 0) {
            first = view.id;
        }
    }
    return first;
}

std::uint32_t WlrootsDisplayServices::onlineDisplayList(std::uint32_t capacity, DisplayId* list) {
    std::uint32_t count = 0;
    for (const DisplayView& view : displays()) {
        if (view.online) {
            // Counting goes on past the capacity, so the result may exceed what was written: with
            // capacity 1 and three online displays, one id is stored and 3 is returned. A null
            // list only counts.
            if (count < capacity && list != nullptr) {
                list[count] = view.id;
            }
            ++count;
        }
    }
    return count;
}

double WlrootsDisplayServices::displayRotation(DisplayId display) {
    const std::optional<DisplayView> view = onlineDisplay(display);
    // An offline or unknown display reads 0, the same as one that is not turned.
    return view ? degreesOfTransform(view->transform) : 0;
}

// Null means no such online display; an online display without modes gives an empty list. The
// caller owns the result and gives it back through releaseModeList.
platform::ModeList* WlrootsDisplayServices::copyAllDisplayModes(DisplayId display) {
    const std::optional<DisplayView> view = onlineDisplay(display);
    if (!view) {
        return nullptr;
    }
    auto list = std::make_unique<Modes>();
    for (const OutputMode& mode : view->modes) {
        list->modes.emplace_back(mode, view->scale);
    }
    return list.release();
}

std::int64_t WlrootsDisplayServices::modeCount(const platform::ModeList* modes) {
    return Modes::count(modes);
}

const platform::DisplayMode* WlrootsDisplayServices::modeAt(const platform::ModeList* modes,
                                                            std::int64_t index) {
    return Modes::at(modes, index);
}

void WlrootsDisplayServices::releaseModeList(platform::ModeList* modes) noexcept {
    Modes::release(modes);
}

// Also null for an online display that has no current mode. The handle is a copy for the caller to
// give back through releaseDisplayMode.
platform::DisplayMode* WlrootsDisplayServices::copyDisplayMode(DisplayId display) {
    const std::optional<DisplayView> view = onlineDisplay(display);
    if (!view || !view->current) {
        return nullptr;
    }
    return std::make_unique<Mode>(*view->current, view->scale).release();
}

void WlrootsDisplayServices::releaseDisplayMode(platform::DisplayMode* mode) noexcept {
    Mode::release(mode);
}

// The mode's own pixels, with neither rotation nor scale applied: a 1920x1080 mode still reads
// 1920 on a display turned by 90 degrees.
std::uint64_t WlrootsDisplayServices::modePixelWidth(const platform::DisplayMode* mode) {
    return mode != nullptr ? static_cast<std::uint64_t>(Mode::of(mode)->mode.width) : 0;
}

std::uint64_t WlrootsDisplayServices::modePixelHeight(const platform::DisplayMode* mode) {
    return mode != nullptr ? static_cast<std::uint64_t>(Mode::of(mode)->mode.height) : 0;
}

// Points are logical pixels: the mode's pixels over the display's scale.
std::uint64_t WlrootsDisplayServices::modeWidth(const platform::DisplayMode* mode) {
    return mode != nullptr ? points(Mode::of(mode)->mode.width, Mode::of(mode)->scale) : 0;
}

std::uint64_t WlrootsDisplayServices::modeHeight(const platform::DisplayMode* mode) {
    return mode != nullptr ? points(Mode::of(mode)->mode.height, Mode::of(mode)->scale) : 0;
}

// Keeps the fraction that the mode description rounds away: 59940 gives 59.94.
double WlrootsDisplayServices::modeRefreshRate(const platform::DisplayMode* mode) {
    return mode != nullptr ? Mode::of(mode)->mode.refreshMilliHertz / 1000.0 : 0;
}

int WlrootsDisplayServices::beginConfiguration(platform::Configuration** config) {
    if (config == nullptr) {
        return kLayoutIllegalArgument;
    }
    *config = nullptr;
    // The out parameter is already null here, so after a failed begin the later calls refuse the
    // handle. This use ends with the condition, so applyLayout checks for a live session again at
    // completion.
    if (Session::Use(Session::instance()).live() == nullptr) {
        return kLayoutFailure;
    }
    *config = std::make_unique<Changes>().release();
    return 0;
}

int WlrootsDisplayServices::configureDisplayWithMode(platform::Configuration* config,
                                                     DisplayId display,
                                                     const platform::DisplayMode* mode) {
    // Only the arguments are checked here. An offline display or a mode it does not list is
    // refused at completion, when applyLayout plans the change.
    if (config == nullptr || mode == nullptr || display == 0) {
        return kLayoutIllegalArgument;
    }
    LayoutChange change;
    change.kind = LayoutChange::Kind::Mode;
    change.display = display;
    // Copies the mode's values, so the caller may release the mode handle before completing the
    // configuration.
    change.mode = Mode::of(mode)->mode;
    Changes::of(config)->changes.push_back(change);
    return 0;
}

// A master of 0 asks to end mirroring and is valid. Any other master is recorded here but makes
// applyLayout refuse the whole configuration.
int WlrootsDisplayServices::configureMirrorOfDisplay(platform::Configuration* config,
                                                     DisplayId display, DisplayId master) {
    if (config == nullptr || display == 0) {
        return kLayoutIllegalArgument;
    }
    LayoutChange change;
    change.kind = LayoutChange::Kind::Mirror;
    change.display = display;
    change.master = master;
    Changes::of(config)->changes.push_back(change);
    return 0;
}

// Output management keeps nothing across sessions, so the option has nothing to choose.
int WlrootsDisplayServices::completeConfiguration(platform::Configuration* config, int /*option*/) {
    if (config == nullptr) {
        return kLayoutIllegalArgument;
    }
    // Takes the handle back, so it is freed whether or not the layout is applied; the caller must
    // not use config after this call.
    const std::unique_ptr<Changes> ended(Changes::of(config));
    return applyLayout(ended->changes);
}

int WlrootsDisplayServices::numberOfDisplayModes(DisplayId display, int* count) {
    const std::optional<DisplayView> view = onlineDisplay(display);
    // On refusal the count is left unwritten; an online display without modes succeeds with 0.
    if (!view || count == nullptr) {
        return kLayoutIllegalArgument;
    }
    *count = static_cast<int>(view->modes.size());
    return 0;
}

int WlrootsDisplayServices::displayModeDescription(DisplayId display, int index,
                                                   unsigned char* description, int length) {
    // The index is zero-based, while the number inside the description is index + 1. Refusing
    // negative values here keeps the cast to size_t below from wrapping.
    if (description == nullptr || length < platform::kModeDescriptionLength || index < 0) {
        return kLayoutIllegalArgument;
    }
    const std::optional<DisplayView> view = onlineDisplay(display);
    if (!view || static_cast<std::size_t>(index) >= view->modes.size()) {
        return kLayoutIllegalArgument;
    }
    // Bytes that the encoder may leave alone then read as zero, not as what the caller's buffer
    // held.
    std::memset(description, 0, platform::kModeDescriptionLength);
    platform::encodeModeDescription(described(view->modes[static_cast<std::size_t>(index)], index),
                                    description);
    return 0;
}

int WlrootsDisplayServices::currentDisplayMode(DisplayId display, int* index) {
    const std::optional<DisplayView> view = onlineDisplay(display);
    if (!view || !view->current || index == nullptr) {
        return kLayoutIllegalArgument;
    }
    // The search is by value, so if equal modes are listed twice, the index is that of the first.
    const auto found = std::find(view->modes.begin(), view->modes.end(), *view->current);
    *index = static_cast<int>(found - view->modes.begin());  // the current mode is always listed
    return 0;
}

int WlrootsDisplayServices::configureDisplayMode(platform::Configuration* config, DisplayId display,
                                                 int modeNumber) {
    if (config == nullptr || display == 0 || modeNumber <= 0) {
        return kLayoutIllegalArgument;
    }
    const std::optional<DisplayView> view = onlineDisplay(display);
    // Valid numbers run from 1 to the size of the list, as described() hands them out.
    if (!view || static_cast<std::size_t>(modeNumber) > view->modes.size()) {
        return kLayoutIllegalArgument;
    }
    LayoutChange change;
    change.kind = LayoutChange::Kind::Mode;
    change.display = display;
    // The number becomes a mode now: 1 takes entry 0. A mode list that changes before completion
    // cannot turn it into another mode.
    change.mode = view->modes[static_cast<std::size_t>(modeNumber - 1)];
    Changes::of(config)->changes.push_back(change);
    return 0;
}

platform::DisplayObject* WlrootsDisplayServices::createDisplayObject(DisplayId display) {
    return onlineDisplay(display) ? std::make_unique<Rotator>(display).release() : nullptr;
}

void WlrootsDisplayServices::setOrientation(platform::DisplayObject* object, int degrees) {
    if (object == nullptr) {
        return;
    }
    LayoutChange change;
    change.kind = LayoutChange::Kind::Rotation;
    change.display = Rotator::of(object)->display;
    change.degrees = degrees;
    // The method has no result to pass on: for an angle such as 45, applyLayout refuses the change
    // and nothing is sent.
    applyLayout({change});  // the wait for it to show is the caller's
}

void WlrootsDisplayServices::releaseDisplayObject(platform::DisplayObject* object) noexcept {
    Rotator::release(object);
}

// One look at the compositor for the whole table, not one per entry.
std::optional<std::vector<platform::ModeDescription>> WlrootsDisplayServices::modeTable(
    DisplayId display) {
    const std::optional<DisplayView> view = onlineDisplay(display);
    std::vector<platform::ModeDescription> table;
    // An unknown or offline display gives an optional that holds an empty table; neither path here
    // returns nullopt.
    if (!view) {
        return table;  // as a refused count: no entries
    }
    for (std::size_t i = 0; i < view->modes.size(); ++i) {
        // Numbered as in displayModeDescription: entry i carries i + 1, which configureDisplayMode
        // accepts.
        table.push_back(described(view->modes[i], static_cast<int>(i)));
    }
    return table;
}

std::optional<std::string> WlrootsDisplayServices::displayName(DisplayId display) {
    const std::optional<DisplayView> view = onlineDisplay(display);
    return view ? std::optional<std::string>(view->name) : std::nullopt;
}

std::optional<platform::Frame> WlrootsDisplayServices::displayFrame(DisplayId display) {
    const std::optional<DisplayView> view = onlineDisplay(display);
    // Without a frame the result is nullopt, since a zero frame would look like a display at the
    // origin.
    return view && view->hasFrame ? std::optional<platform::Frame>(view->frame) : std::nullopt;
}

}  // namespace tovra::wlroots
