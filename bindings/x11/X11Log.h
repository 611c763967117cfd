#pragma once
#include "Log.h"

namespace tovra::x11 {

// Each line goes to standard error with a time stamp and the process, as a system log shows it.
class X11Log : public platform::Log {
  public:
    void write(const std::string& line) override;
};

// The binding's own lines, written as the log service writes the library's.
inline void x11Log(const std::string& line) {
    X11Log().write(line);
}

}  // namespace tovra::x11
