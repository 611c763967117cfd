/*
 * Answers display queries from a cached RandR snapshot and gathers layout changes to apply
 * together. Each query takes the current snapshot, finds the output or its CRTC there, and answers
 * 0, null or an error code when either is missing. Mode lists, modes and display objects are
 * copies that the caller releases. A change runs from beginConfiguration through the configure
 * methods, which only record it, to completeConfiguration, which applies and frees it;
 * setOrientation goes to the server's layout without one.
 */
#include "X11DisplayServices.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "Connection.h"
#include "DisplayCache.h"
#include "DisplayLayout.h"
#include "Randr.h"

// The handles of the seam, as this binding completes them.
namespace tovra::platform {

struct DisplayMode {
    x11::RandrMode mode;
};

// Holds copies of the modes, so a list stays usable after the snapshot it was read from has been
// replaced.
struct ModeList {
    std::vector<DisplayMode> modes;
};

// The changes are kept in the order of the configure calls and reach applyLayout in that order.
struct Configuration {
    std::vector<x11::LayoutChange> changes;
};

struct DisplayObject {
    xcb_randr_output_t output = 0;
};

}  // namespace tovra::platform

namespace tovra::x11 {

namespace {

using platform::Configuration;
using platform::DisplayMode;
using platform::ModeList;

constexpr int kTableFailure = kLayoutIllegalArgument;

// The field offsets of a mode description that the library reads.
constexpr std::size_t kModeNumberAt = 0;
constexpr std::size_t kWidthAt = 8;
constexpr std::size_t kHeightAt = 12;
// Two bytes wide, unlike the other fields here, which take four.
constexpr std::size_t kRefreshAt = 190;
constexpr std::size_t kExtraFloatAt = 208;
constexpr float kExtraFloat = 1.0F;

// The state the answers come from: kept while the server tells of no change (DisplayCache).
std::shared_ptr<const Snapshot> state() {
    return displayCache().current();
}

// Null for display 0, for an unknown output and for one with nothing connected, so callers need a
// single test.
const RandrOutput* connectedOutput(const Snapshot& snapshot, DisplayId display) {
    const RandrOutput* output = display != 0 ? snapshot.output(display) : nullptr;
    return output != nullptr && output->connected ? output : nullptr;
}

// The described modes of a connected output, in its order.
std::optional<std::vector<RandrMode>> outputModes(const Snapshot& snapshot, DisplayId display) {
    const RandrOutput* output = connectedOutput(snapshot, display);
    if (output == nullptr) {
        return std::nullopt;
    }
    std::vector<RandrMode> modes;
    for (const xcb_randr_mode_t id : output->modes) {
        // An id that the snapshot does not describe is skipped, so this list can be shorter than
        // output->modes and its positions can differ from the indexes that the mode table methods
        // use.
        if (const RandrMode* mode = snapshot.mode(id)) {
            modes.push_back(*mode);
        }
    }
    return modes;
}

// Written byte by byte, so the result does not depend on the machine's byte order: 1920 is 0x780
// and becomes 80 07 00 00 at width 4.
void storeLittleEndian(unsigned char* bytes, std::uint32_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// The buffer must hold kModeDescriptionLength bytes; all of it is zeroed first, so bytes outside
// the known fields read as 0.
void describe(const RandrMode& mode, unsigned char* description) {
    std::memset(description, 0, platform::kModeDescriptionLength);
    storeLittleEndian(description + kModeNumberAt, mode.id, 4);
    storeLittleEndian(description + kWidthAt, mode.width, 4);
    storeLittleEndian(description + kHeightAt, mode.height, 4);
    // The field holds whole hertz, so 59.94 becomes 60; the clamp keeps the value within the
    // field's 16 bits.
    const long refresh = std::lround(mode.refresh);
    storeLittleEndian(description + kRefreshAt,
                      static_cast<std::uint32_t>(std::clamp(refresh, 0L, long{UINT16_MAX})), 2);
    std::uint32_t extra = 0;
    // The float's bits are copied, not its value converted: 1.0F is 0x3F800000 and is stored as 00
    // 00 80 3F.
    std::memcpy(&extra, &kExtraFloat, sizeof extra);
    storeLittleEndian(description + kExtraFloatAt, extra, 4);
}

}  // namespace

DisplayId X11DisplayServices::mainDisplayId() {
    const auto snapshot = state();
    return snapshot ? snapshot->mainOutput() : 0;
}

std::uint32_t X11DisplayServices::onlineDisplayList(std::uint32_t capacity, DisplayId* displays) {
    const auto snapshot = state();
    if (!snapshot) {
        return 0;
    }
    std::uint32_t count = 0;
    for (const RandrOutput& output : snapshot->outputs) {
        if (output.connected) {
            // Counting goes on past the capacity: with three connected outputs and room for one,
            // one id is written and 3 is returned. A null array gives the count alone.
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

ModeList* X11DisplayServices::copyAllDisplayModes(DisplayId display) {
    const auto snapshot = state();
    const std::optional<std::vector<RandrMode>> modes =
        snapshot ? outputModes(*snapshot, display) : std::nullopt;
    // Null means that the display is unknown or not connected, or that there is no snapshot; a
    // connected output without described modes gives an empty list instead.
    if (!modes) {
        return nullptr;
    }
    auto list = std::make_unique<ModeList>();
    for (const RandrMode& mode : *modes) {
        list->modes.push_back(DisplayMode{mode});
    }
    return list.release();
}

std::int64_t X11DisplayServices::modeCount(const ModeList* modes) {
    return modes != nullptr ? static_cast<std::int64_t>(modes->modes.size()) : 0;
}

const DisplayMode* X11DisplayServices::modeAt(const ModeList* modes, std::int64_t index) {
    if (modes == nullptr || index < 0 || index >= modeCount(modes)) {
        return nullptr;
    }
    // Points into the list, so it ends with releaseModeList and must not be passed to
    // releaseDisplayMode.
    return &modes->modes[static_cast<std::size_t>(index)];
}

void X11DisplayServices::releaseModeList(ModeList* modes) noexcept {
    delete modes;
}

// Gives the mode that the display's CRTC is running, as a copy for releaseDisplayMode, or null
// when no CRTC drives it.
DisplayMode* X11DisplayServices::copyDisplayMode(DisplayId display) {
    const auto snapshot = state();
    const RandrCrtc* crtc = snapshot ? snapshot->crtcOf(display) : nullptr;
    const RandrMode* mode = crtc != nullptr ? snapshot->mode(crtc->mode) : nullptr;
    return mode != nullptr ? new DisplayMode{*mode} : nullptr;
}

void X11DisplayServices::releaseDisplayMode(DisplayMode* mode) noexcept {
    delete mode;
}

// X has no point scale: points are pixels.
std::uint64_t X11DisplayServices::modePixelWidth(const DisplayMode* mode) {
    return mode != nullptr ? mode->mode.width : 0;
}

std::uint64_t X11DisplayServices::modePixelHeight(const DisplayMode* mode) {
    return mode != nullptr ? mode->mode.height : 0;
}

std::uint64_t X11DisplayServices::modeWidth(const DisplayMode* mode) {
    return modePixelWidth(mode);
}

std::uint64_t X11DisplayServices::modeHeight(const DisplayMode* mode) {
    return modePixelHeight(mode);
}

double X11DisplayServices::modeRefreshRate(const DisplayMode* mode) {
    return mode != nullptr ? mode->mode.refresh : 0;
}

// On success the caller owns the configuration until completeConfiguration takes it. The pointer
// is cleared before the connection is tested, so a failure there leaves null and not an old value.
int X11DisplayServices::beginConfiguration(Configuration** config) {
    if (config == nullptr) {
        return kLayoutIllegalArgument;
    }
    *config = nullptr;
    if (connection().get() == nullptr) {
        return kLayoutFailure;
    }
    *config = new Configuration;
    return 0;
}

int X11DisplayServices::configureDisplayWithMode(Configuration* config, DisplayId display,
                                                 const DisplayMode* mode) {
    if (config == nullptr || mode == nullptr || display == 0) {
        return kLayoutIllegalArgument;
    }
    // Only recorded: the mode's id is copied, so the caller may release the mode before the
    // configuration is completed.
    config->changes.push_back({LayoutChange::Kind::Mode, display, mode->mode.id, 0, 0});
    return 0;
}

int X11DisplayServices::configureMirrorOfDisplay(Configuration* config, DisplayId display,
                                                 DisplayId master) {
    // A master of 0 is not refused here but recorded as it is, for applyLayout to deal with.
    if (config == nullptr || display == 0) {
        return kLayoutIllegalArgument;
    }
    config->changes.push_back({LayoutChange::Kind::Mirror, display, 0, master, 0});
    return 0;
}

// Changes on X always last for the session only, so the option has nothing to choose.
int X11DisplayServices::completeConfiguration(Configuration* config, int /*option*/) {
    if (config == nullptr) {
        return kLayoutIllegalArgument;
    }
    // Takes ownership before applying, so the configuration is freed whatever applyLayout returns,
    // and the caller must not use the pointer again.
    const std::unique_ptr<Configuration> ended(config);
    return applyLayout(ended->changes);
}

// Counts every mode id of the output, including one that the snapshot cannot describe;
// displayModeDescription fails for such an index, so a caller walking the table must go on past a
// failure.
int X11DisplayServices::numberOfDisplayModes(DisplayId display, int* count) {
    const auto snapshot = state();
    const RandrOutput* output = snapshot ? connectedOutput(*snapshot, display) : nullptr;
    if (output == nullptr || count == nullptr) {
        return kTableFailure;
    }
    *count = static_cast<int>(output->modes.size());
    return 0;
}

int X11DisplayServices::displayModeDescription(DisplayId display, int index,
                                               unsigned char* description, int length) {
    // The length is checked before anything is written, because describe() fills the whole
    // description without knowing the buffer's size.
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
    describe(*mode, description);
    return 0;
}

int X11DisplayServices::currentDisplayMode(DisplayId display, int* index) {
    const auto snapshot = state();
    const RandrCrtc* crtc = snapshot ? snapshot->crtcOf(display) : nullptr;
    if (crtc == nullptr || index == nullptr) {
        return kTableFailure;
    }
    const std::vector<xcb_randr_mode_t>& modes = snapshot->output(display)->modes;
    // The answer is a position in the same list that displayModeDescription indexes: with modes
    // 70, 71 and 75 and a CRTC running 75, the index is 2.
    const auto found = std::find(modes.begin(), modes.end(), crtc->mode);
    if (found == modes.end()) {
        return kTableFailure;
    }
    *index = static_cast<int>(found - modes.begin());
    return 0;
}

// The number is the mode id that describe() stores at kModeNumberAt, not an index into the table.
int X11DisplayServices::configureDisplayMode(Configuration* config, DisplayId display,
                                             int modeNumber) {
    if (config == nullptr || display == 0 || modeNumber <= 0) {
        return kLayoutIllegalArgument;
    }
    config->changes.push_back(
        {LayoutChange::Kind::Mode, display, static_cast<xcb_randr_mode_t>(modeNumber), 0, 0});
    return 0;
}

platform::DisplayObject* X11DisplayServices::createDisplayObject(DisplayId display) {
    const auto snapshot = state();
    if (!snapshot || connectedOutput(*snapshot, display) == nullptr) {
        return nullptr;
    }
    // Keeps only the output's id, so whether it is still connected is not known when the object is
    // used later.
    return new platform::DisplayObject{display};
}

void X11DisplayServices::setOrientation(platform::DisplayObject* object, int degrees) {
    const std::optional<std::uint16_t> rotation = rotationOfDegrees(degrees);
    if (object == nullptr || !rotation) {
        return;  // nothing to request
    }
    // A list of one change, applied at once and not added to any open configuration.
    applyLayout({{LayoutChange::Kind::Rotation, object->output, 0, 0, *rotation}});
}

void X11DisplayServices::releaseDisplayObject(platform::DisplayObject* object) noexcept {
    delete object;
}

}  // namespace tovra::x11
