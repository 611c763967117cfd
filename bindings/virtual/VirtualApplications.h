#pragma once
// The virtual desktop's applications family: its state and its scenario section.
#include <nlohmann/json.hpp>

#include "Workspace.h"

namespace tovra::virtualdesktop {

struct ApplicationsState {};

class VirtualWorkspace : public platform::Workspace {
  public:
};

void loadApplications(ApplicationsState& state, const nlohmann::json& scenario);
void describeApplications(const ApplicationsState& state, nlohmann::json& scenario);

}  // namespace tovra::virtualdesktop
