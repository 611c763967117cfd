// Screens, the system library and the log of the virtual desktop.
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "VirtualPlatform.h"

namespace tovra::virtualdesktop {

namespace {

// "YYYY-MM-DD HH:MM:SS.mmm program[pid:tid] ", the style of the platform's log.
std::string logPrefix() {
    // The prefix uses the real clock, not the virtual one, so echoed lines carry true times even
    // while a scenario moves its own clock.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The part below a second, which strftime cannot print; 1234567 ms since the epoch gives 567.
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    // The _r form fills the caller's struct and not a shared static one, so other threads cannot
    // change it in between.
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    char prefix[128];
    // snprintf cuts a prefix that would not fit, so a long program name shortens the prefix and
    // cannot run past the buffer.
    std::snprintf(prefix, sizeof prefix, "%s.%03d %s[%d:%ld] ", stamp,
                  static_cast<int>(milliseconds), program_invocation_short_name,
                  static_cast<int>(getpid()), static_cast<long>(syscall(SYS_gettid)));
    return prefix;
}

}  // namespace

// Rotations still pending are settled before the frames are read. The empty list stands for a
// fault as well as for a desktop without screens.
std::vector<std::optional<platform::Frame>> VirtualScreens::screens() {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    if (d.faults.enter("screens").noResult()) {
        return {};
    }
    for (VirtualDisplay& display : d.displays) {
        d.settleRotation(display);
    }
    return d.screens();
}

// Pair with free, since the memory is malloc's. A fault answers null, just as a failed malloc
// does.
void* VirtualSystem::allocate(std::size_t bytes) {
    const DesktopLock desktopLock;
    if (desktop().faults.enter("allocate").noResult()) {
        return nullptr;
    }
    return std::malloc(bytes);
}

// The text is kept in the desktop's record and also goes to the real stream, flushed at once
// because stdout may be buffered.
void VirtualSystem::writeStandardOutput(const std::string& text) {
    const DesktopLock desktopLock;
    desktop().standardOutput += text;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void VirtualSystem::writeStandardError(const std::string& text) {
    const DesktopLock desktopLock;
    desktop().standardError += text;
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// Answers the time before the step, then advances the clock, so the step shows only from the next
// read. A fault set for this name does not change the answer. At -1500 ms the division gives -1
// with remainder -500, and the correction makes it -2.
std::int64_t VirtualSystem::wallClockSeconds() {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    d.faults.enter("wallClockSeconds");
    const std::int64_t now = d.clockMs;
    d.clockMs = saturatingAdd(d.clockMs, d.clockStepPerReadMs);
    // Whole seconds, rounded down as time() counts them.
    return now / 1000 - (now % 1000 < 0 ? 1 : 0);
}

void VirtualSystem::sleepMilliseconds(int milliseconds) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    d.faults.enter("sleepMilliseconds");
    d.sleeps.push_back(milliseconds);
    // A negative request must not turn the clock back; it is only recorded above.
    if (milliseconds > 0) {
        d.clockMs = saturatingAdd(d.clockMs, milliseconds);
    }
}

int VirtualSystem::runShellCommand(const std::string& commandLine) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    if (const FaultOutcome fault = d.faults.enter("runShellCommand"); fault.hasStatus()) {
        return fault.status;
    }
    return virtualdesktop::runShellCommand(d.input, commandLine);
}

// The Mac's way, which the virtual desktop keeps: the sleep command through the shell.
int VirtualSystem::sleepNow() {
    // runShellCommand takes the lock again on this thread, so DesktopLock has to allow nesting.
    const DesktopLock desktopLock;
    return runShellCommand("pmset sleepnow");
}

void VirtualLog::write(const std::string& line) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    // The record holds the bare line; prefix and newline belong to the echo alone.
    d.logLines.push_back(line);
    if (d.logEcho) {
        const std::string echoed = logPrefix() + line + "\n";
        std::fwrite(echoed.data(), 1, echoed.size(), stderr);
    }
}

namespace exported {

platform::Platform& virtualPlatform() {
    // Built on the first call, which C++ makes safe between threads, and then the same object for
    // each caller.
    static VirtualPlatform platform;
    return platform;
}

}  // namespace exported

}  // namespace tovra::virtualdesktop
