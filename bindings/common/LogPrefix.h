#pragma once
// The head of each log line that the Linux bindings write to standard error.
#include <string>

namespace tovra::common {

// "YYYY-MM-DD HH:MM:SS.mmm program[pid:tid] " in local time, the style of the platform's log.
std::string logLinePrefix();
// The same prefix appended to out.
void appendLogLinePrefix(std::string& out);
// The line as it is written: the prefix, the line and a newline.
std::string prefixedLogLine(const std::string& line);

}  // namespace tovra::common
