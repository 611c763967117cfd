#pragma once
// The virtual desktop's clipboard family: its state and its scenario section.
#include <nlohmann/json.hpp>

#include "Pasteboard.h"

namespace tovra::virtualdesktop {

struct ClipboardState {};

class VirtualPasteboard : public platform::Pasteboard {
  public:
};

void loadClipboard(ClipboardState& state, const nlohmann::json& scenario);
void describeClipboard(const ClipboardState& state, nlohmann::json& scenario);

}  // namespace tovra::virtualdesktop
