/*
 * Answers questions about displays from a snapshot of the RandR state and turns requests for a
 * mode, mirror or rotation into LayoutChange records. A query takes one snapshot through state()
 * and holds it while it reads, so an answer does not mix two states. Configuring runs in order:
 * beginConfiguration makes a list, the configure calls append to it without asking the server, and
 * completeConfiguration applies and frees it. A rotation skips that list and is applied at once.
 * Modes are shown in sizes turned to the display's current rotation, but keep their RandR ids.
 */
#include "X11DisplayServices.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "BindingHandles.h"
#include "Connection.h"
#include "DisplayCache.h"
#include "DisplayLayout.h"
#include "Randr.h"

namespace tovra::x11 {

// The seam's handles as this binding makes them.
struct Mode : common::BindingHandle<Mode, platform::DisplayMode> {
    explicit Mode(const RandrMode& randrMode) : mode(randrMode) {}
    // A copy, with the size already turned by presented(), so the handle does not depend on the
    // snapshot it came from.
    RandrMode mode;
};

using Modes = common::ModeListOf<Mode>;

struct Changes : common::BindingHandle<Changes, platform::Configuration> {
    // Kept in the order the configure calls came.
    std::vector<LayoutChange> changes;
};

// Holds the output's id and nothing of its state, so the display may have changed or gone by the
// time setOrientation uses it.
struct Rotator : common::BindingHandle<Rotator, platform::DisplayObject> {
    explicit Rotator(xcb_randr_output_t shown) : output(shown) {}
    xcb_randr_output_t output = 0;
};

namespace {

// The mode table calls give this one status for each of their failures, a missing server included,
// so a caller cannot tell the causes apart.
constexpr int kTableFailure = kLayoutIllegalArgument;

constexpr float kExtraFloat = 1.0F;

// The state the answers come from: kept while the server tells of no change (DisplayCache).
std::shared_ptr<const Snapshot> state() {
    // Can be null, so callers test it before they look anything up.
    return displayCache().current();
}

// Folds three cases into null: display 0, an id the snapshot does not know, and an output with
// nothing connected.
const RandrOutput* connectedOutput(const Snapshot& snapshot, DisplayId display) {
    const RandrOutput* output = display != 0 ? snapshot.output(display) : nullptr;
    return output != nullptr && output->connected ? output : nullptr;
}

// A sideways display shows its modes turned: presented so, as a platform that lists a turned
// display's modes in their turned size does, so that a request in the display's upright terms
// finds them. The mode is still RandR's, by its XID.
RandrMode presented(const RandrMode& mode, std::uint16_t rotation) {
    RandrMode shown = mode;
    // The rotation is a set of bits, so a reflection bit beside the turn does not matter here. At
    // ROTATE_90 a 1920x1080 mode becomes 1080x1920; at ROTATE_180 it stays as it is.
    if ((rotation & (XCB_RANDR_ROTATION_ROTATE_90 | XCB_RANDR_ROTATION_ROTATE_270)) != 0) {
        std::swap(shown.width, shown.height);
    }
    return shown;
}

// An output that is not shown is upright.
std::uint16_t rotationOf(const Snapshot& snapshot, DisplayId display) {
    const RandrCrtc* crtc = snapshot.crtcOf(display);
    return crtc != nullptr ? crtc->rotation : std::uint16_t{XCB_RANDR_ROTATION_ROTATE_0};
}

// The described modes of a connected output, in its order, as presented.
std::optional<std::vector<RandrMode>> outputModes(const Snapshot& snapshot, DisplayId display) {
    const RandrOutput* output = connectedOutput(snapshot, display);
    if (output == nullptr) {
        return std::nullopt;
    }
    const std::uint16_t rotation = rotationOf(snapshot, display);
    std::vector<RandrMode> modes;
    for (const xcb_randr_mode_t id : output->modes) {
        // An id the snapshot cannot describe is left out, so positions in this list may differ
        // from those in output->modes, which the mode table calls use as their index.
        if (const RandrMode* mode = snapshot.mode(id)) {
            modes.push_back(presented(*mode, rotation));
        }
    }
    return modes;
}

platform::ModeDescription described(const RandrMode& mode) {
    platform::ModeDescription description;
    // The RandR id itself, so a number read from the table can go straight back through
    // configureDisplayMode.
    description.modeNumber = static_cast<std::int32_t>(mode.id);
    description.width = mode.width;
    description.height = mode.height;
    // Rounded to whole hertz, 59.94 giving 60, and clamped before the narrowing: 70000 would
    // become 65535 instead of wrapping to 4464.
    description.refresh =
        static_cast<std::uint16_t>(std::clamp(std::lround(mode.refresh), 0L, long{UINT16_MAX}));
    description.extraFloat = kExtraFloat;
    return description;
}

}  // namespace

DisplayId X11DisplayServices::mainDisplayId() {
    const auto snapshot = state();
    return snapshot ? snapshot->mainOutput() : 0;
}

// Returns how many outputs are connected, not how many ids were written: with three connected and
// a capacity of 2, two ids are stored and 3 is returned. A null array only counts.
std::uint32_t X11DisplayServices::onlineDisplayList(std::uint32_t capacity, DisplayId* displays) {
    const auto snapshot = state();
    if (!snapshot) {
        return 0;
    }
    std::uint32_t count = 0;
    for (const RandrOutput& output : snapshot->outputs) {
        if (output.connected) {
            if (count < capacity && displays != nullptr) {
                displays[count] = output.id;
            }
            ++count;
        }
    }
    return count;
}

double X11DisplayServices::displayRotation(DisplayId display) {
    const auto snapshot = state();
    const RandrCrtc* crtc = snapshot ? snapshot->crtcOf(display) : nullptr;
    return crtc != nullptr ? degreesOfRotation(crtc->rotation) : 0;
}

// Null means no state or no connected output; a connected output with no described modes gives an
// empty list. The caller owns the list and returns it through releaseModeList.
platform::ModeList* X11DisplayServices::copyAllDisplayModes(DisplayId display) {
    const auto snapshot = state();
    const std::optional<std::vector<RandrMode>> modes =
        snapshot ? outputModes(*snapshot, display) : std::nullopt;
    if (!modes) {
        return nullptr;
    }
    auto list = std::make_unique<Modes>();
    for (const RandrMode& mode : *modes) {
        list->modes.emplace_back(mode);
    }
    return list.release();
}

std::int64_t X11DisplayServices::modeCount(const platform::ModeList* modes) {
    return Modes::count(modes);
}

const platform::DisplayMode* X11DisplayServices::modeAt(const platform::ModeList* modes,
                                                        std::int64_t index) {
    return Modes::at(modes, index);
}

void X11DisplayServices::releaseModeList(platform::ModeList* modes) noexcept {
    Modes::release(modes);
}

platform::DisplayMode* X11DisplayServices::copyDisplayMode(DisplayId display) {
    const auto snapshot = state();
    const RandrCrtc* crtc = snapshot ? snapshot->crtcOf(display) : nullptr;
    // A CRTC was found only if the snapshot is not null, so it can be dereferenced here. The mode
    // itself may still be unknown, and the result is then null.
    const RandrMode* mode = crtc != nullptr ? snapshot->mode(crtc->mode) : nullptr;
    return mode != nullptr ? std::make_unique<Mode>(presented(*mode, crtc->rotation)).release()
                           : nullptr;
}

void X11DisplayServices::releaseDisplayMode(platform::DisplayMode* mode) noexcept {
    Mode::release(mode);
}

// X has no point scale: points are pixels.
std::uint64_t X11DisplayServices::modePixelWidth(const platform::DisplayMode* mode) {
    return mode != nullptr ? Mode::of(mode)->mode.width : 0;
}

std::uint64_t X11DisplayServices::modePixelHeight(const platform::DisplayMode* mode) {
    return mode != nullptr ? Mode::of(mode)->mode.height : 0;
}

std::uint64_t X11DisplayServices::modeWidth(const platform::DisplayMode* mode) {
    return modePixelWidth(mode);
}

std::uint64_t X11DisplayServices::modeHeight(const platform::DisplayMode* mode) {
    return modePixelHeight(mode);
}

double X11DisplayServices::modeRefreshRate(const platform::DisplayMode* mode) {
    return mode != nullptr ? Mode::of(mode)->mode.refresh : 0;
}

int X11DisplayServices::beginConfiguration(platform::Configuration** config) {
    if (config == nullptr) {
        return kLayoutIllegalArgument;
    }
    *config = nullptr;
    // The out pointer is cleared before this test, so a failure leaves the caller with null.
    // Testing here reports a missing server before any change is gathered.
    if (connection().get() == nullptr) {
        return kLayoutFailure;
    }
    *config = std::make_unique<Changes>().release();
    return 0;
}

int X11DisplayServices::configureDisplayWithMode(platform::Configuration* config, DisplayId display,
                                                 const platform::DisplayMode* mode) {
    // Only empty arguments are refused here. Whether the display exists and has the mode is
    // settled when the changes are applied.
    if (config == nullptr || mode == nullptr || display == 0) {
        return kLayoutIllegalArgument;
    }
    // Only the id is passed on, so the turned size in the handle has no effect on the request.
    Changes::of(config)->changes.push_back(
        {LayoutChange::Kind::Mode, display, Mode::of(mode)->mode.id, 0, 0});
    return 0;
}

int X11DisplayServices::configureMirrorOfDisplay(platform::Configuration* config, DisplayId display,
                                                 DisplayId master) {
    // A master of 0 is let through, because it is the request to end mirroring.
    if (config == nullptr || display == 0) {
        return kLayoutIllegalArgument;
    }
    Changes::of(config)->changes.push_back({LayoutChange::Kind::Mirror, display, 0, master, 0});
    return 0;
}

// Changes on X always last for the session only, so the option has nothing to choose.
int X11DisplayServices::completeConfiguration(platform::Configuration* config, int /*option*/) {
    if (config == nullptr) {
        return kLayoutIllegalArgument;
    }
    // Takes the list back from the caller, so it is freed whether or not the layout is applied,
    // and the handle must not be used afterwards.
    const std::unique_ptr<Changes> ended(Changes::of(config));
    return applyLayout(ended->changes);
}

int X11DisplayServices::numberOfDisplayModes(DisplayId display, int* count) {
    const auto snapshot = state();
    const RandrOutput* output = snapshot ? connectedOutput(*snapshot, display) : nullptr;
    // The count includes modes the snapshot cannot describe, so it bounds the indexes of
    // displayModeDescription, though some of those may fail.
    if (output == nullptr || count == nullptr) {
        return kTableFailure;
    }
    *count = static_cast<int>(output->modes.size());
    return 0;
}

int X11DisplayServices::displayModeDescription(DisplayId display, int index,
                                               unsigned char* description, int length) {
    // The negative index is refused here, which makes the later cast to size_t sound.
    if (description == nullptr || length < platform::kModeDescriptionLength || index < 0) {
        return kTableFailure;
    }
    const auto snapshot = state();
    const RandrOutput* output = snapshot ? connectedOutput(*snapshot, display) : nullptr;
    if (output == nullptr || static_cast<std::size_t>(index) >= output->modes.size()) {
        return kTableFailure;
    }
    const RandrMode* mode = snapshot->mode(output->modes[static_cast<std::size_t>(index)]);
    if (mode == nullptr) {
        return kTableFailure;
    }
    // Reached only once nothing can fail, so a refused call leaves the buffer untouched. Just the
    // description's length is cleared, even when the buffer is longer.
    std::memset(description, 0, platform::kModeDescriptionLength);
    platform::encodeModeDescription(described(presented(*mode, rotationOf(*snapshot, display))),
                                    description);
    return 0;
}

int X11DisplayServices::currentDisplayMode(DisplayId display, int* index) {
    const auto snapshot = state();
    const RandrCrtc* crtc = snapshot ? snapshot->crtcOf(display) : nullptr;
    if (crtc == nullptr || index == nullptr) {
        return kTableFailure;
    }
    const std::vector<xcb_randr_mode_t>& modes = snapshot->output(display)->modes;
    // The index is a place in the output's full mode list, the same numbering
    // displayModeDescription takes.
    const auto found = std::find(modes.begin(), modes.end(), crtc->mode);
    if (found == modes.end()) {
        return kTableFailure;
    }
    *index = static_cast<int>(found - modes.begin());
    return 0;
}

int X11DisplayServices::configureDisplayMode(platform::Configuration* config, DisplayId display,
                                             int modeNumber) {
    // X ids leave their top three bits clear, so a real mode id stays positive as an int.
    if (config == nullptr || display == 0 || modeNumber <= 0) {
        return kLayoutIllegalArgument;
    }
    Changes::of(config)->changes.push_back(
        {LayoutChange::Kind::Mode, display, static_cast<xcb_randr_mode_t>(modeNumber), 0, 0});
    return 0;
}

platform::DisplayObject* X11DisplayServices::createDisplayObject(DisplayId display) {
    const auto snapshot = state();
    if (!snapshot || connectedOutput(*snapshot, display) == nullptr) {
        return nullptr;
    }
    return std::make_unique<Rotator>(display).release();
}

void X11DisplayServices::setOrientation(platform::DisplayObject* object, int degrees) {
    // Empty for degrees that have no RandR rotation; the layout is then left alone.
    const std::optional<std::uint16_t> rotation = rotationOfDegrees(degrees);
    if (object == nullptr || !rotation) {
        return;  // nothing to request
    }
    // A transaction of one change. Its status is dropped, since this call returns nothing.
    applyLayout({{LayoutChange::Kind::Rotation, Rotator::of(object)->output, 0, 0, *rotation}});
}

void X11DisplayServices::releaseDisplayObject(platform::DisplayObject* object) noexcept {
    Rotator::release(object);
}

// One look at the state for the whole table, not one per entry.
std::optional<std::vector<platform::ModeDescription>> X11DisplayServices::modeTable(
    DisplayId display) {
    const auto snapshot = state();
    const RandrOutput* output = snapshot ? connectedOutput(*snapshot, display) : nullptr;
    if (output == nullptr) {
        return std::vector<platform::ModeDescription>{};  // as a refused count: no entries
    }
    const std::uint16_t rotation = rotationOf(*snapshot, display);
    std::vector<platform::ModeDescription> table;
    table.reserve(output->modes.size());
    for (const xcb_randr_mode_t id : output->modes) {
        const RandrMode* mode = snapshot->mode(id);
        // An unknown mode gets an empty entry instead of being skipped, so that later entries keep
        // the index they have in output->modes.
        table.push_back(mode != nullptr ? described(presented(*mode, rotation))
                                        : platform::ModeDescription{});
    }
    return table;
}

std::optional<std::string> X11DisplayServices::displayName(DisplayId display) {
    const auto snapshot = state();
    const RandrOutput* output = snapshot ? connectedOutput(*snapshot, display) : nullptr;
    return output != nullptr ? std::optional<std::string>(output->name) : std::nullopt;
}

std::optional<platform::Frame> X11DisplayServices::displayFrame(DisplayId display) {
    const auto snapshot = state();
    // A connected display that no CRTC shows has no frame, while displays sharing a CRTC get the
    // same one.
    const RandrCrtc* crtc = snapshot ? snapshot->crtcOf(display) : nullptr;
    if (crtc == nullptr) {
        return std::nullopt;
    }
    return platform::Frame{static_cast<double>(crtc->x), static_cast<double>(crtc->y),
                           static_cast<double>(crtc->width), static_cast<double>(crtc->height)};
}

}  // namespace tovra::x11
