#pragma once
// Display changes applied together, at once, with the server grabbed.
#include <xcb/randr.h>

#include <cstdint>
#include <vector>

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

// Reads the current state (or proves the kept one current), grows the screen when the new layout
// needs it, sets each changed CRTC, shrinks the screen last. When the server refuses a step, what
// was changed is put back and a non-zero status returned. A rotation the CRTC does not offer
// changes nothing.
int applyLayout(const std::vector<LayoutChange>& changes);

}  // namespace tovra::x11
