/*
 * Passes the library's basic system requests to the C and C++ runtime, and the request to sleep to
 * logind.
 */
#include "X11System.h"

#include "LogindSleep.h"
#include "X11Log.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace tovra::x11 {

void* X11System::allocate(std::size_t bytes) {
    return std::malloc(bytes);
}

void X11System::writeStandardOutput(const std::string& text) {
    // Written by length, so a zero byte inside the text does not cut it short; the flush makes it
    // appear at once even when stdout is a buffered pipe or file.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void X11System::writeStandardError(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
}

std::int64_t X11System::wallClockSeconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

void X11System::sleepMilliseconds(int milliseconds) {
    if (milliseconds > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

int X11System::runShellCommand(const std::string& commandLine) {
    return std::system(commandLine.c_str());
}

// Answers in the form of runShellCommand: 0 for success, and 1 << 8 = 256 for failure, from which
// WEXITSTATUS gives 1.
int X11System::sleepNow() {
    // What system() reports for a command that exited with status 1.
    constexpr int kCommandFailedStatus = 1 << 8;
    const freedesktop::SuspendOutcome outcome = freedesktop::requestSuspend();
    x11Log(outcome.accepted ? "X11: logind accepted the request to suspend"
                            : "X11: logind did not suspend: " + outcome.answer);
    return outcome.accepted ? 0 : kCommandFailedStatus;
}

}  // namespace tovra::x11
