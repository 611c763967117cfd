#pragma once
#include <string>

namespace tovra::platform {

// The diagnostic log: one call per line, already formatted.
class Log {
  public:
    virtual ~Log() = default;
    virtual void write(const std::string& line) = 0;
};

}  // namespace tovra::platform
