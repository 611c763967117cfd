/*
 * Declares the desktop's memory, standard stream, clock, shell and sleep services.
 */
#pragma once
#include "System.h"

namespace tovra::x11 {

// The real system library. sleepNow() is in X11Sleep.cpp.
class X11System : public platform::System {
  public:
    void* allocate(std::size_t bytes) override;
    void writeStandardOutput(const std::string& text) override;
    void writeStandardError(const std::string& text) override;
    std::int64_t wallClockSeconds() override;
    void sleepMilliseconds(int milliseconds) override;
    int runShellCommand(const std::string& commandLine) override;
    // Gives 0 once logind has accepted the request, otherwise 256 (1 << 8), as system() does for a
    // command that exited with 1.
    int sleepNow() override;
};

}  // namespace tovra::x11
