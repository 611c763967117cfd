/*
 * Does the process-level work with plain C and C++ library calls that keep no state between them,
 * except for suspending, which asks logind and turns its answer into a status shaped like that of
 * a shell command.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "KdeLog.h"
#include "KdeSystem.h"
#include "LogindSleep.h"

namespace tovra::kde {

void* KdeSystem::allocate(std::size_t bytes) {
    return std::malloc(bytes);
}

void KdeSystem::writeStandardOutput(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Without the flush, text bound for a pipe or a file would wait in the stream's buffer.
    std::fflush(stdout);
}

void KdeSystem::writeStandardError(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
}

std::int64_t KdeSystem::wallClockSeconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

void KdeSystem::sleepMilliseconds(int milliseconds) {
    // Zero and negative durations return at once.
    if (milliseconds > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

int KdeSystem::runShellCommand(const std::string& commandLine) {
    return std::system(commandLine.c_str());
}

int KdeSystem::sleepNow() {
    // What system() reports for a command that exited with status 1.
    constexpr int kCommandFailedStatus = 1 << 8;
    const freedesktop::SuspendOutcome outcome = freedesktop::requestSuspend();
    kdeLog(outcome.accepted ? "KDE: logind accepted the request to suspend"
                            : "KDE: logind did not suspend: " + outcome.answer);
    // A refusal returns 256, from which WEXITSTATUS reads 1.
    return outcome.accepted ? 0 : kCommandFailedStatus;
}

}  // namespace tovra::kde
