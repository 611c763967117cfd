#pragma once
// The virtual desktop's input family: the event stream, the script engine, the shell and the idle
// clock; its state and its scenario section.
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Events.h"
#include "Saturating.h"
#include "Scripts.h"

namespace tovra::virtualdesktop {

// The seam's handles as this desktop makes them.

struct Event;

struct LowLevelEvent : platform::LowLevelEvent {
    Event* event = nullptr;
};

// Kept alive by the desktop after release, so that a double release is counted, not a crash.
struct Event : platform::Event {
    platform::OtherEventFields fields;
    LowLevelEvent lowLevel;
    int releases = 0;
};

struct Script : platform::Script {
    std::string source;
    int executions = 0;
    int releases = 0;
};

}  // namespace tovra::virtualdesktop

namespace tovra::virtualdesktop {

enum class ScriptOutcomeKind { success, compileError, runError };

// What every script run answers until a test chooses otherwise.
struct ScriptOutcome {
    ScriptOutcomeKind kind = ScriptOutcomeKind::success;
    std::optional<std::string> errorInformation;  // none: the platform's usual text for the kind
};

struct PostedEvent {
    platform::OtherEventFields fields;
    int tapLocation = 0;
};

struct InputState {
    // What the desktop is.
    bool lowLevelFormAvailable = true;
    std::int64_t lastInputMs = 0;  // on the virtual wall clock
    ScriptOutcome scriptOutcome;
    int shellStatus = 0;

    // What the library did.
    std::vector<std::unique_ptr<Event>> events;  // every event created
    std::vector<PostedEvent> postedEvents;
    std::vector<std::unique_ptr<Script>> scripts;  // every script created
    std::unordered_set<const void*> created;       // of both kinds
    std::vector<std::string> shellCommands;
    std::vector<std::pair<int, std::uint32_t>> idleQueries;  // source state, event type
    int strayReleases = 0;  // releases of objects never created: a release cannot refuse them

    // Seconds since the last input at this reading of the wall clock.
    double idleSeconds(std::int64_t clockMs) const {
        return static_cast<double>(saturatingSubtract(clockMs, lastInputMs)) / 1000.0;
    }
    // Drops the records and the released objects; what the library still holds stays.
    void clearRecords();
};

// The description of the error information that a script run gives under this outcome.
std::string errorDescription(const ScriptOutcome& outcome);

class VirtualEvents : public platform::Events {
  public:
    platform::Event* createOtherEvent(const platform::OtherEventFields& fields) override;
    platform::LowLevelEvent* lowLevelForm(platform::Event* event) override;
    void postEvent(int tapLocation, platform::LowLevelEvent* event) override;
    void releaseEvent(platform::Event* event) noexcept override;
    double secondsSinceLastEventType(int sourceState, std::uint32_t eventType) override;
};

class VirtualScripts : public platform::Scripts {
  public:
    platform::Script* createScript(const std::string& source) override;
    std::optional<std::string> executeScript(platform::Script* script) override;
    void releaseScript(platform::Script* script) noexcept override;
};

// The shell of the virtual desktop: records the command line, runs nothing, answers its status.
int runShellCommand(InputState& state, const std::string& commandLine);

// The idle time is kept against the wall clock, so both need its reading.
void loadInput(InputState& state, const nlohmann::json& scenario, std::int64_t clockMs);
void describeInput(const InputState& state, std::int64_t clockMs, nlohmann::json& scenario);

}  // namespace tovra::virtualdesktop
