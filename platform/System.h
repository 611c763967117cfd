#pragma once
// The system library as the algorithms use it.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tovra::platform {

class System {
  public:
    virtual ~System() = default;
    // Memory the host later releases with free(); null when the allocation fails.
    virtual void* allocate(std::size_t bytes) = 0;
    // The two rotation messages are the only output outside the log.
    virtual void writeStandardOutput(const std::string& text) = 0;
    virtual void writeStandardError(const std::string& text) = 0;
    // Whole seconds of the wall clock, as time() gives them; may step back.
    virtual std::int64_t wallClockSeconds() = 0;
    // A short pause on the caller's thread.
    virtual void sleepMilliseconds(int milliseconds) = 0;
    // Runs a shell command line and returns its status as system() reports it.
    virtual int runShellCommand(const std::string& commandLine) = 0;
    // Puts the machine to sleep the platform's way and returns once the request has been
    // handled: 0 when it was accepted, otherwise a status in the form system() gives.
    virtual int sleepNow() = 0;
};

}  // namespace tovra::platform
