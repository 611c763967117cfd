#pragma once
// The platform of a process that has no desktop: every service answers with nothing, so that
// every function gives its failure result. Why there is no desktop was logged once, when the
// choice was made.
#include "Platform.h"

namespace tovra::desktop {

platform::Platform& noDesktop();

// A line in the log as the Linux desktops write it (standard error, time stamp and process).
void writeLogLine(const std::string& line);

}  // namespace tovra::desktop
