/*
 * Puts the input state back to its defaults on load and answers status 0 to a shell command,
 * whatever its text.
 */
#include "VirtualInput.h"

namespace tovra::virtualdesktop {

int runShellCommand(InputState& state, const std::string& commandLine) {
    (void)state;
    (void)commandLine;
    return 0;
}

void loadInput(InputState& state, const nlohmann::json& scenario) {
    state = InputState{};
    (void)scenario;
}

void describeInput(const InputState& state, nlohmann::json& scenario) {
    (void)state;
    (void)scenario;
}

}  // namespace tovra::virtualdesktop
