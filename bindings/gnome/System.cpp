/*
 * Provides memory, output, time and commands through the C and C++ standard libraries. Suspending
 * goes through logind instead, and its outcome is put into the form that system() returns, so both
 * command methods report alike.
 */
#include "GnomeSystem.h"

#include "GnomeLog.h"
#include "LogindSleep.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace tovra::gnome {

void* GnomeSystem::allocate(std::size_t bytes) {
    return std::malloc(bytes);
}

void GnomeSystem::writeStandardOutput(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushed because stdout to a pipe or file is buffered, and the text would otherwise wait
    // there; stderr is unbuffered by default.
    std::fflush(stdout);
}

void GnomeSystem::writeStandardError(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
}

std::int64_t GnomeSystem::wallClockSeconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

void GnomeSystem::sleepMilliseconds(int milliseconds) {
    if (milliseconds > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

int GnomeSystem::runShellCommand(const std::string& commandLine) {
    return std::system(commandLine.c_str());
}

int GnomeSystem::sleepNow() {
    // What system() reports for a command that exited with status 1.
    constexpr int kCommandFailedStatus = 1 << 8;
    const freedesktop::SuspendOutcome outcome = freedesktop::requestSuspend();
    gnomeLog(outcome.accepted ? "GNOME: logind accepted the request to suspend"
                              : "GNOME: logind did not suspend: " + outcome.answer);
    // The failure value is 1 << 8 = 256, which WEXITSTATUS decodes to 1.
    return outcome.accepted ? 0 : kCommandFailedStatus;
}

}  // namespace tovra::gnome
