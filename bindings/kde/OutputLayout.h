#pragma once
// The arrangement of the output devices as a configuration changes it: pure planning, so that a
// completed configuration becomes the settings of every device at once.
#include <cstdint>
#include <optional>
#include <vector>

namespace tovra::kde {

// kde_output_device_v2's transforms: 0..3 turn by 90 degrees counter-clockwise, 4 flips.
inline constexpr std::int32_t kFlipped = 4;

struct Placement {
    std::uint32_t display = 0;
    bool enabled = true;
    std::int32_t x = 0;  // logical pixels, the compositor's coordinates
    std::int32_t y = 0;
    std::int32_t mode = 0;  // the number of the device's current mode
    std::int32_t pixelWidth = 0;
    std::int32_t pixelHeight = 0;
    std::int32_t transform = 0;
    double scale = 1;

    bool sideways() const { return (transform & 1) != 0; }
    // The size on the desktop: the mode's size over the scale, turned.
    std::int32_t width() const;
    std::int32_t height() const;
    bool operator==(const Placement&) const = default;
};

struct Change {
    enum class Kind { Mode, Extend, Rotation };
    Kind kind = Kind::Mode;
    std::uint32_t display = 0;
    std::int32_t mode = 0;  // Mode: the mode's number and pixel size
    std::int32_t pixelWidth = 0;
    std::int32_t pixelHeight = 0;
    std::int32_t quarterTurns = 0;  // Rotation: 0..3
};

// The layout after the changes in order; none when a change names a display the layout lacks.
// A mode switch or a turn keeps the display's position, and the displays that stood right of it
// move along by the change in its width, so that a row of displays stays a row; a display that
// was off is turned on right of the others. Extending turns a display on right of the others, and
// moves one that shares its position with another there; a display already apart stays.
std::optional<std::vector<Placement>> planLayout(std::vector<Placement> layout,
                                                 const std::vector<Change>& changes);

}  // namespace tovra::kde
