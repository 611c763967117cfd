#include "LogPrefix.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "ForkSafeMutex.h"

namespace tovra::common {

namespace {

// What a thread's lines repeat, kept between its lines: a host that copies many files logs a
// line per file, and the ids and the date cost two system calls and a time-zone conversion.
struct ThreadStamp {
    unsigned forkSeen = 0;
    bool idsKnown = false;
    char ids[96] = {};  // "program[pid:tid] "
    std::time_t second = -1;
    char date[32] = {};  // "YYYY-MM-DD HH:MM:SS" of that second
};
thread_local ThreadStamp stamp;

// A forked child's thread has ids of its own: every fork makes the kept ones stale.
std::atomic<unsigned> forks{0};

void countFork() {
    forks.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

void appendLogLinePrefix(std::string& out) {
    static const bool forksCounted = (onForkChild(countFork), true);
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    const unsigned forkSeen = forks.load(std::memory_order_relaxed);
    if (!stamp.idsKnown || stamp.forkSeen != forkSeen || !forksCounted) {
        std::snprintf(stamp.ids, sizeof stamp.ids, "%s[%d:%ld] ", program_invocation_short_name,
                      static_cast<int>(getpid()), static_cast<long>(syscall(SYS_gettid)));
        stamp.forkSeen = forkSeen;
        stamp.idsKnown = true;
    }
    if (stamp.second != seconds) {
        std::tm local{};
        localtime_r(&seconds, &local);
        std::strftime(stamp.date, sizeof stamp.date, "%Y-%m-%d %H:%M:%S", &local);
        stamp.second = seconds;
    }
    const char fraction[] = {'.', static_cast<char>('0' + milliseconds / 100),
                             static_cast<char>('0' + milliseconds / 10 % 10),
                             static_cast<char>('0' + milliseconds % 10), ' '};
    out.append(stamp.date).append(fraction, sizeof fraction).append(stamp.ids);
}

std::string logLinePrefix() {
    std::string prefix;
    appendLogLinePrefix(prefix);
    return prefix;
}

std::string prefixedLogLine(const std::string& line) {
    std::string written;
    written.reserve(64 + line.size());
    appendLogLinePrefix(written);
    written.append(line).append(1, '\n');
    return written;
}

}  // namespace tovra::common
