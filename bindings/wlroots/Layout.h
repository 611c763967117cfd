#pragma once
// A configuration's changes, applied at completion as one output-management configuration that
// names every head.
#include <cstdint>
#include <optional>
#include <vector>

#include "Session.h"

namespace tovra::wlroots {

inline constexpr int kLayoutFailure = 1000;          // the compositor refused or did not confirm
inline constexpr int kLayoutIllegalArgument = 1001;  // no such display or mode, or mirroring

struct LayoutChange {
    enum class Kind { Mode, Mirror, Rotation };
    Kind kind = Kind::Mode;
    DisplayId display = 0;
    OutputMode mode;           // Mode
    DisplayId master = 0;      // Mirror: 0 ends mirroring
    std::int32_t degrees = 0;  // Rotation
};

// 0 when the compositor applied every change and the outputs show them.
int applyLayout(const std::vector<LayoutChange>& changes);

// wl_output.transform of a rotation in degrees (counter-clockwise, as wl_output counts), keeping
// the flip of the current transform; none for other angles.
std::optional<std::int32_t> transformOfDegrees(int degrees, std::int32_t current);
double degreesOfTransform(std::int32_t transform);

}  // namespace tovra::wlroots
