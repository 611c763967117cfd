#pragma once
#include "Log.h"

namespace tovra::x11 {

// Each line goes to standard error with a time stamp and the process, as a system log shows it.
class X11Log : public platform::Log {
  public:
    void write(const std::string& line) override;
};

}  // namespace tovra::x11
