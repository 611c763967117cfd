#include <cstdio>

#include "GnomeLog.h"
#include "LogPrefix.h"

namespace tovra::gnome {

void GnomeLog::write(const std::string& line) {
    // One fwrite per line, so that lines of different threads do not interleave.
    const std::string written = common::logLinePrefix() + line + "\n";
    std::fwrite(written.data(), 1, written.size(), stderr);
}

}  // namespace tovra::gnome
