#pragma once
#include <string>

#include "Log.h"

namespace tovra::kde {

// Each line goes to standard error with a time stamp and the process, as a system log shows it.
class KdeLog : public platform::Log {
  public:
    void write(const std::string& line) override;
};

// The module's own lines, written as the log service writes the library's.
inline void kdeLog(const std::string& line) {
    KdeLog().write(line);
}

}  // namespace tovra::kde
