/*
 * Turns the monitor state read over the session bus into frames, the primary monitor's first.
 * screens() fetches the state once and sorts pointers into it, so the state must stay alive and
 * unchanged until the last frame is made. frameOf() takes the position from the logical monitor
 * and the size from the current mode of its first monitor; without such a mode the monitor is left
 * out.
 */
#include <algorithm>

#include "GnomeScreens.h"
#include "MonitorState.h"

namespace tovra::gnome {

namespace {

std::optional<platform::Frame> frameOf(const MonitorState& state, const LogicalMonitor& logical) {
    const Monitor* monitor =
        logical.monitors.empty() ? nullptr : state.monitorOf(logical.monitors.front());
    const MonitorMode* shown = monitor != nullptr ? monitor->currentMode() : nullptr;
    if (shown == nullptr) {
        return std::nullopt;
    }
    const Size size = logicalSize(*shown, logical.scale, logical.transform, state.layoutMode);
    return platform::Frame{static_cast<double>(logical.x), static_cast<double>(logical.y),
                           static_cast<double>(size.width), static_cast<double>(size.height)};
}

}  // namespace

std::vector<std::optional<platform::Frame>> GnomeScreens::screens() {
    const std::optional<MonitorState> state = currentState(sessionBus());
    if (!state) {
        return {};
    }
    std::vector<const LogicalMonitor*> order;
    for (const LogicalMonitor& logical : state->logicalMonitors) {
        order.push_back(&logical);
    }
    // Stable, so the others keep their order: A, B, C with C primary become C, A, B.
    std::stable_partition(order.begin(), order.end(),
                          [](const LogicalMonitor* logical) { return logical->primary; });
    std::vector<std::optional<platform::Frame>> frames;
    for (const LogicalMonitor* logical : order) {
        if (std::optional<platform::Frame> frame = frameOf(*state, *logical)) {
            frames.push_back(frame);
        }
    }
    return frames;
}

}  // namespace tovra::gnome
