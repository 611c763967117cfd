#include "X11Log.h"

#include <cstdio>

#include "LogPrefix.h"

namespace tovra::x11 {

void X11Log::write(const std::string& line) {
    // One fwrite per line, so that lines of different threads do not interleave.
    const std::string written = common::prefixedLogLine(line);
    std::fwrite(written.data(), 1, written.size(), stderr);
}

}  // namespace tovra::x11
