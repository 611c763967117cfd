/*
 * Puts the applications state back to its defaults on load; the scenario is neither read nor
 * written.
 */
#include "VirtualApplications.h"

namespace tovra::virtualdesktop {

void loadApplications(ApplicationsState& state, const nlohmann::json& scenario) {
    state = ApplicationsState{};
    (void)scenario;
}

void describeApplications(const ApplicationsState& state, nlohmann::json& scenario) {
    (void)state;
    (void)scenario;
}

}  // namespace tovra::virtualdesktop
