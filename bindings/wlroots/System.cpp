/*
 * Serves the library's process-level needs through the C and C++ standard libraries, and asks
 * logind to suspend the machine. The methods share no state.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "LogindSleep.h"
#include "WlrootsLog.h"
#include "WlrootsSystem.h"

namespace tovra::wlroots {

void* WlrootsSystem::allocate(std::size_t bytes) {
    return std::malloc(bytes);
}

void WlrootsSystem::writeStandardOutput(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Pushes the text out now, as stdout may be buffered, above all when piped.
    std::fflush(stdout);
}

void WlrootsSystem::writeStandardError(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
}

std::int64_t WlrootsSystem::wallClockSeconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

void WlrootsSystem::sleepMilliseconds(int milliseconds) {
    if (milliseconds > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

int WlrootsSystem::runShellCommand(const std::string& commandLine) {
    // The result is the raw wait status, not the exit code: exit 1 reads as 256.
    return std::system(commandLine.c_str());
}

int WlrootsSystem::sleepNow() {
    // What system() reports for a command that exited with status 1.
    constexpr int kCommandFailedStatus = 1 << 8;
    const freedesktop::SuspendOutcome outcome = freedesktop::requestSuspend();
    wlrootsLog(outcome.accepted ? "wlroots: logind accepted the request to suspend"
                                : "wlroots: logind did not suspend: " + outcome.answer);
    // Uses the same encoding as runShellCommand(); 0 means logind accepted the request, not that
    // the machine has slept.
    return outcome.accepted ? 0 : kCommandFailedStatus;
}

}  // namespace tovra::wlroots
