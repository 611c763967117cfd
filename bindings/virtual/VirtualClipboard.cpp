/*
 * Puts the clipboard state back to its defaults on load and leaves the scenario untouched either
 * way.
 */
#include "VirtualClipboard.h"

namespace tovra::virtualdesktop {

void loadClipboard(ClipboardState& state, const nlohmann::json& scenario) {
    state = ClipboardState{};
    (void)scenario;
}

void describeClipboard(const ClipboardState& state, nlohmann::json& scenario) {
    (void)state;
    (void)scenario;
}

}  // namespace tovra::virtualdesktop
