#pragma once
// The head of each log line that the Linux bindings write to standard error.
#include <string>

namespace tovra::common {

// "YYYY-MM-DD HH:MM:SS.mmm program[pid:tid] " in local time, the style of the platform's log.
std::string logLinePrefix();

}  // namespace tovra::common
