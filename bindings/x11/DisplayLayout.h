#pragma once
// Display changes applied together, at once, with the server grabbed.
#include <xcb/randr.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "Randr.h"

namespace tovra::x11 {

// Statuses of a transaction, as the display services report them (0 is success).
inline constexpr int kLayoutFailure = 1000;          // no server, or the server refused a step
inline constexpr int kLayoutIllegalArgument = 1001;  // not a display, a mode it lacks, ...

struct LayoutChange {
    enum class Kind { Mode, Mirror, Rotation };
    Kind kind = Kind::Mode;
    xcb_randr_output_t output = 0;
    xcb_randr_mode_t mode = 0;      // Mode
    xcb_randr_output_t master = 0;  // Mirror: 0 ends mirroring
    std::uint16_t rotation = 0;     // Rotation: one RandR rotation bit
};

// How many pixels of the screen one pixel of the display shows, across and down: what a RandR
// transform that only scales does.
struct Scale {
    double x = 1;
    double y = 1;
    bool operator==(const Scale&) const = default;
    bool identity() const { return x == 1 && y == 1; }
};

// What one CRTC is to show.
struct CrtcPlan {
    xcb_randr_crtc_t id = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    xcb_randr_mode_t mode = 0;
    std::uint16_t rotation = XCB_RANDR_ROTATION_ROTATE_0;
    std::uint16_t rotations = XCB_RANDR_ROTATION_ROTATE_0;
    std::vector<xcb_randr_output_t> outputs;
    std::uint32_t width = 0;  // as shown
    std::uint32_t height = 0;
    Scale scale;

    bool active() const { return mode != 0; }
    bool sameSettings(const CrtcPlan& other) const {
        return x == other.x && y == other.y && mode == other.mode && rotation == other.rotation &&
               outputs == other.outputs && scale == other.scale;
    }
    bool sameRectangle(const CrtcPlan& other) const {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
    bool overlaps(const CrtcPlan& other) const {
        return x < other.right() && other.x < right() && y < other.bottom() && other.y < bottom();
    }
    std::int64_t right() const { return std::int64_t{x} + width; }
    std::int64_t bottom() const { return std::int64_t{y} + height; }
};

// Whether the server can scale what a CRTC shows; asked only when a mirror needs it.
using TransformProbe = std::function<bool(xcb_randr_crtc_t)>;

// What every CRTC of the state is to show after the changes, in the state's order; a non-zero
// status, and nothing planned, when a change cannot be made.
int planLayout(const Snapshot& snapshot, const std::vector<LayoutChange>& changes,
               const TransformProbe& offersTransforms, std::vector<CrtcPlan>& plans);

// Reads the current state (or proves the kept one current), grows the screen when the new layout
// needs it, sets each changed CRTC, shrinks the screen last. When the server refuses a step, what
// was changed is put back and a non-zero status returned. A rotation the CRTC does not offer
// changes nothing.
int applyLayout(const std::vector<LayoutChange>& changes);

}  // namespace tovra::x11
