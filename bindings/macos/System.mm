// The system library. Calls: malloc, printf, fprintf(stderr), time, usleep, system (also for
// "pmset sleepnow").
// Ownership: malloc's memory goes to the caller, who hands it to the host to free().
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "MacServices.h"

namespace tovra::macos {
namespace {

class MacSystem final : public platform::System {
  public:
    void* allocate(std::size_t bytes) override { return std::malloc(bytes); }

    void writeStandardOutput(const std::string& text) override { std::printf("%s", text.c_str()); }

    void writeStandardError(const std::string& text) override {
        std::fprintf(stderr, "%s", text.c_str());
    }

    std::int64_t wallClockSeconds() override {
        return static_cast<std::int64_t>(std::time(nullptr));
    }

    void sleepMilliseconds(int milliseconds) override {
        usleep(static_cast<useconds_t>(milliseconds) * 1000);
    }

    int runShellCommand(const std::string& commandLine) override {
        return std::system(commandLine.c_str());
    }

    int sleepNow() override { return std::system("pmset sleepnow"); }
};

}  // namespace

platform::System& system() {
    static MacSystem service;
    return service;
}

}  // namespace tovra::macos
