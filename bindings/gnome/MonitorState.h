#pragma once
// Mutter's monitor layout as org.gnome.Mutter.DisplayConfig gives it (GetCurrentState) and takes
// it back (ApplyMonitorsConfig): monitors with their modes, and logical monitors, the rectangles
// of the desktop, each showing one monitor or several mirrored ones.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DisplayServices.h"
#include "SessionBus.h"

namespace tovra::gnome {

using platform::DisplayId;

// What names a monitor: its connector and what its EDID says.
struct MonitorIdentity {
    std::string connector, vendor, product, serial;
    bool operator==(const MonitorIdentity&) const = default;
};

struct MonitorMode {
    std::string id;  // Mutter's name for it, e.g. "1920x1080@60.000"
    std::int32_t width = 0, height = 0;
    double refresh = 0;
    double preferredScale = 1;
    std::vector<double> supportedScales;
    bool current = false;
    bool preferred = false;
};

struct Monitor {
    MonitorIdentity identity;
    DisplayId id = 0;
    std::vector<MonitorMode> modes;  // in Mutter's order
    std::string displayName;

    const MonitorMode* currentMode() const;
    const MonitorMode* mode(const std::string& modeId) const;
};

struct LogicalMonitor {
    std::int32_t x = 0, y = 0;
    double scale = 1;
    std::uint32_t transform = 0;  // wl_output's: 0 normal, 1 90°, 2 180°, 3 270°, 4..7 flipped
    bool primary = false;
    std::vector<MonitorIdentity> monitors;
};

// layout-mode: how logical monitors' sizes follow from their monitors' modes.
inline constexpr std::uint32_t kLogicalLayout = 1;   // mode size divided by the scale
inline constexpr std::uint32_t kPhysicalLayout = 2;  // mode size as it is

struct MonitorState {
    std::uint32_t serial = 0;
    std::vector<Monitor> monitors;
    std::vector<LogicalMonitor> logicalMonitors;
    std::uint32_t layoutMode = kLogicalLayout;

    const Monitor* monitor(DisplayId display) const;  // null for an unknown id (and 0)
    const Monitor* monitorOf(const MonitorIdentity& identity) const;
    const LogicalMonitor* logicalOf(const MonitorIdentity& identity) const;  // null: not shown
    DisplayId mainDisplay() const;  // the primary logical monitor's first monitor, or 0
};

// Display ids run from 1 to kLargestDisplayId, as hosts that look for displays near the main
// one's id expect. A monitor's id is 1 + a 32-bit FNV-1a hash of its connector, vendor, product
// and serial modulo kLargestDisplayId, so that the same monitor on the same connector keeps its
// id for the session (and beyond); when two monitors meet on one id, the one whose connector
// sorts later takes the next free id.
inline constexpr DisplayId kLargestDisplayId = 1024;
std::uint32_t monitorHash(const MonitorIdentity& identity);
// Gives each monitor of the list its id by the rule above.
void assignDisplayIds(std::vector<Monitor>& monitors);

// Degrees of a transform, as the display rotation counts them (wl_output turns counter-clockwise,
// like RandR, so 90 degrees is transform 1); flipped transforms count as their turn.
double degreesOfTransform(std::uint32_t transform);
// None for degrees other than 0, 90, 180 and 270.
std::optional<std::uint32_t> transformOfDegrees(int degrees);

// The rectangle a logical monitor covers with the given mode of its first monitor.
struct Size {
    std::int32_t width = 0, height = 0;
};
Size logicalSize(const MonitorMode& mode, double scale, std::uint32_t transform,
                 std::uint32_t layoutMode);

// One GetCurrentState; none (and one log line) when Mutter does not answer with one.
std::optional<MonitorState> currentState(SessionBus& bus);

// A layout to apply: each logical monitor names its monitors by connector and mode id.
struct PlannedMonitor {
    std::string connector;
    std::string modeId;
};
struct PlannedLogical {
    std::int32_t x = 0, y = 0;
    double scale = 1;
    std::uint32_t transform = 0;
    bool primary = false;
    std::vector<PlannedMonitor> monitors;
};

// The whole layout in one ApplyMonitorsConfig against the state's serial, with the temporary
// method: a persistent change under GNOME Shell asks the user to keep it and is undone when
// nobody answers within seconds, so the host would be told of a change that does not last.
// Empty on success, else Mutter's refusal.
std::string applyLayout(SessionBus& bus, std::uint32_t serial,
                        const std::vector<PlannedLogical>& layout);

}  // namespace tovra::gnome
