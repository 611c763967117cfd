#pragma once
#include "Log.h"

namespace tovra::gnome {

// Each line goes to standard error with a time stamp and the process, as a system log shows it.
class GnomeLog : public platform::Log {
  public:
    void write(const std::string& line) override;
};

// The module's own lines, written as the log service writes the library's.
inline void gnomeLog(const std::string& line) {
    GnomeLog().write(line);
}

}  // namespace tovra::gnome
