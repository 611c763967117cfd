#pragma once
#include "Log.h"

namespace tovra::wlroots {

// Each line goes to standard error with a time stamp and the process, as a system log shows it.
class WlrootsLog : public platform::Log {
  public:
    void write(const std::string& line) override;
};

// The module's own lines, written as the log service writes the library's.
inline void wlrootsLog(const std::string& line) {
    WlrootsLog().write(line);
}

}  // namespace tovra::wlroots
