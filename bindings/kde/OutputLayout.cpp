/*
 * Computes where each display stands after a series of mode, rotation and extend changes, without
 * touching any device. planLayout works on its own copy of the layout and applies the changes one
 * after another, so a later change sees the positions an earlier one left. reshape handles modes
 * and turns, placeApart finds a free place on the right, and moveAlong shifts the neighbours.
 */
#include "OutputLayout.h"

#include <algorithm>
#include <cmath>

namespace tovra::kde {

namespace {

// Rounds to the nearest pixel: 3840 at scale 1.5 gives 2560, and 1366 at 1.5 gives 911. A scale of
// 0 or less leaves the pixels as they are.
std::int32_t logical(std::int32_t pixels, double scale) {
    return scale > 0 ? static_cast<std::int32_t>(std::lround(pixels / scale)) : pixels;
}

Placement* find(std::vector<Placement>& layout, std::uint32_t display) {
    const auto found = std::find_if(layout.begin(), layout.end(),
                                    [display](const Placement& p) { return p.display == display; });
    return found != layout.end() ? &*found : nullptr;
}

// Right of every other display that is on, at the top of the layout.
void placeApart(std::vector<Placement>& layout, Placement& placed) {
    // Starting at 0 puts the display at x 0 when no other is on, or when the others end left of 0.
    std::int32_t right = 0;
    std::optional<std::int32_t> top;
    for (const Placement& other : layout) {
        if (&other != &placed && other.enabled) {
            right = std::max(right, other.x + other.width());
            top = top ? std::min(*top, other.y) : other.y;
        }
    }
    placed.x = right;
    placed.y = top.value_or(0);
}

// With displays at x 0 and 1920, widening the first from 1920 to 2560 moves the second to 2560;
// narrowing moves it back. Displays that begin left of the old right edge stay.
void moveAlong(std::vector<Placement>& layout, const Placement& before, const Placement& after) {
    const std::int32_t grown = after.width() - before.width();
    if (grown == 0 || !before.enabled) {
        return;
    }
    const std::int32_t oldRight = before.x + before.width();
    for (Placement& other : layout) {
        if (other.display != after.display && other.enabled && other.x >= oldRight) {
            other.x += grown;
        }
    }
}

// Only the top left corners are compared, so displays that merely overlap do not count.
bool sharesPosition(const std::vector<Placement>& layout, const Placement& placed) {
    return std::any_of(layout.begin(), layout.end(), [&placed](const Placement& other) {
        return other.display != placed.display && other.enabled && other.x == placed.x &&
               other.y == placed.y;
    });
}

void reshape(std::vector<Placement>& layout, Placement& placed, const Change& change) {
    const Placement before = placed;
    if (change.kind == Change::Kind::Mode) {
        placed.mode = change.mode;
        placed.pixelWidth = change.pixelWidth;
        placed.pixelHeight = change.pixelHeight;
    } else {
        // The turn replaces the old one and the flip bit stays: transform 6 with one quarter turn
        // becomes 5.
        placed.transform = (placed.transform & kFlipped) | (change.quarterTurns & 3);
    }
    if (!placed.enabled) {
        placed.enabled = true;
        placeApart(layout, placed);
        return;
    }
    moveAlong(layout, before, placed);
}

}  // namespace

std::int32_t Placement::width() const {
    return logical(sideways() ? pixelHeight : pixelWidth, scale);
}

std::int32_t Placement::height() const {
    return logical(sideways() ? pixelWidth : pixelHeight, scale);
}

std::optional<std::vector<Placement>> planLayout(std::vector<Placement> layout,
                                                 const std::vector<Change>& changes) {
    for (const Change& change : changes) {
        Placement* placed = find(layout, change.display);
        if (placed == nullptr) {
            return std::nullopt;
        }
        if (change.kind != Change::Kind::Extend) {
            reshape(layout, *placed, change);
        } else if (!placed->enabled || sharesPosition(layout, *placed)) {
            placed->enabled = true;
            placeApart(layout, *placed);
        }
    }
    return layout;
}

}  // namespace tovra::kde
