#pragma once
// A transaction's changes turned into the whole layout Mutter applies at once.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "MonitorState.h"

namespace tovra::gnome {

// Statuses of a transaction, as the display services report them (0 is success).
inline constexpr int kLayoutFailure = 1000;          // no answer, or Mutter refused the layout
inline constexpr int kLayoutIllegalArgument = 1001;  // not a display, a mode it lacks, ...

struct LayoutChange {
    enum class Kind { Mode, Mirror, Rotation };
    Kind kind = Kind::Mode;
    DisplayId display = 0;
    std::string modeId;           // Mode
    DisplayId master = 0;         // Mirror: 0 ends mirroring
    std::uint32_t transform = 0;  // Rotation
};

struct PlannedLayout {
    std::vector<PlannedLogical> logicalMonitors;
    std::string refusal;  // why the changes cannot be made; empty when they can
};

// The state's layout with the changes made in order. A mirrored display joins its master's
// logical monitor, all of whose monitors then show one mode size (the master's when the others
// have it, else the largest size they all have); a display that stops mirroring, or is shown
// anew, gets a logical monitor of its own at the right of the others. When a logical monitor's
// size changes, or one comes or goes, the row is laid out again left to right in the former
// order, top edges at 0, since Mutter takes only layouts without gaps and overlaps.
PlannedLayout planLayout(const MonitorState& state, const std::vector<LayoutChange>& changes);

// Plans the changes against a fresh GetCurrentState and applies the result; logs a refusal.
int applyChanges(SessionBus& bus, const std::vector<LayoutChange>& changes);

}  // namespace tovra::gnome
