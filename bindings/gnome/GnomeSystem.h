/*
 * Declares the process and machine services, from memory and the standard streams to shell
 * commands and sleep, in a class without data members of its own.
 */
#pragma once
#include "System.h"

namespace tovra::gnome {

// The real system library; sleep through logind.
class GnomeSystem : public platform::System {
  public:
    void* allocate(std::size_t bytes) override;
    void writeStandardOutput(const std::string& text) override;
    void writeStandardError(const std::string& text) override;
    std::int64_t wallClockSeconds() override;
    void sleepMilliseconds(int milliseconds) override;
    int runShellCommand(const std::string& commandLine) override;
    int sleepNow() override;
};

}  // namespace tovra::gnome
