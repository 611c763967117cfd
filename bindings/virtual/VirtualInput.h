#pragma once
// The virtual desktop's input family: its state and its scenario section.
#include <nlohmann/json.hpp>
#include <string>

#include "Events.h"
#include "Scripts.h"

namespace tovra::virtualdesktop {

struct InputState {};

class VirtualEvents : public platform::Events {
  public:
};

class VirtualScripts : public platform::Scripts {
  public:
};

// The shell of the virtual desktop: records the command line and answers its status.
int runShellCommand(InputState& state, const std::string& commandLine);

void loadInput(InputState& state, const nlohmann::json& scenario);
void describeInput(const InputState& state, nlohmann::json& scenario);

}  // namespace tovra::virtualdesktop
