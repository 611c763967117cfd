#include "X11Log.h"

#include <cstdio>

#include "LogPrefix.h"

namespace tovra::x11 {

namespace {

constexpr std::size_t kKeptCapacity = std::size_t{64} * 1024;

}  // namespace

void X11Log::write(const std::string& line) {
    // One fwrite per line, so that lines of different threads do not interleave. Made in this
    // thread's buffer: a copy of many files writes a line per file.
    thread_local std::string written;
    written.clear();
    common::appendLogLinePrefix(written);
    written.append(line).append(1, '\n');
    std::fwrite(written.data(), 1, written.size(), stderr);
    if (written.capacity() > kKeptCapacity) {
        written = std::string();  // a rare long line does not stay in the thread's memory
    }
}

}  // namespace tovra::x11
