// The event stream, script engine, shell and idle clock of the virtual desktop, each operation
// open to injected faults under its own name.
#include "VirtualInput.h"

#include <stdexcept>

#include "Desktop.h"
#include "ScenarioField.h"

namespace tovra::virtualdesktop {

namespace {

using nlohmann::json;

// Indexed by the numeric value of ScriptOutcomeKind, so the order must match the enumerators.
// Loading and describing a scenario both go through this table.
constexpr const char* kOutcomeNames[] = {"success", "compile_error", "run_error"};

// Error information as the platform describes its dictionary.
std::string dictionaryDescription(const char* message, int number) {
    // The message goes in twice and unescaped, so a quotation mark in it would end the quoted
    // value early.
    return std::string("{\n    NSAppleScriptErrorBriefMessage = \"") + message +
           "\";\n    NSAppleScriptErrorMessage = \"" + message +
           "\";\n    NSAppleScriptErrorNumber = \"" + std::to_string(number) +
           "\";\n    NSAppleScriptErrorRange = \"NSRange: {0, 0}\";\n}";
}

// The position in the table is the enum value: "run_error" matches at index 2 and is cast from 2.
// An unmatched name is reported against the scenario field it came from.
ScriptOutcomeKind outcomeKindNamed(const std::string& name, const Field<json>& where) {
    for (int kind = 0; kind < 3; ++kind) {
        if (name == kOutcomeNames[kind]) {
            return static_cast<ScriptOutcomeKind>(kind);
        }
    }
    where.fail("must be success, compile_error or run_error");
}

// Only a handle this desktop made is looked at as its own.
Event& liveEvent(InputState& state, platform::Event* handle, const char* operation) {
    // The address is looked up before the cast, so a foreign or null handle is refused without
    // being dereferenced.
    if (!state.created.contains(handle)) {
        throw std::invalid_argument(std::string(operation) + " of an event never created");
    }
    auto* event = static_cast<Event*>(handle);
    // A release only counts up and frees nothing, so the event can still be read here and late use
    // gets its own error.
    if (event->releases > 0) {
        throw std::logic_error(std::string(operation) + " of a released event");
    }
    return *event;
}

// Unlike liveEvent, this lets a released script through; executeScript checks the release count
// itself.
Script& knownScript(InputState& state, platform::Script* handle, const char* operation) {
    if (!state.created.contains(handle)) {
        throw std::invalid_argument(std::string(operation) + " of a script never created");
    }
    return *static_cast<Script*>(handle);
}

// Frees the objects released at least once and keeps the rest, whose handles the caller may still
// use.
template <typename Object>
void dropReleased(std::vector<std::unique_ptr<Object>>& objects,
                  std::unordered_set<const void*>& created) {
    std::erase_if(objects, [&](const std::unique_ptr<Object>& object) {
        if (object->releases == 0) {
            return false;
        }
        // The address must leave the set along with the object. Left behind, it would let a
        // dangling handle pass the lookup and be dereferenced.
        created.erase(object.get());
        return true;
    });
}

}  // namespace

// Settings, the last input time and the stray release count stay as they are. Once dropped, a
// released handle counts as never created, so releasing it again adds to strayReleases.
void InputState::clearRecords() {
    dropReleased(events, created);
    dropReleased(scripts, created);
    postedEvents.clear();
    shellCommands.clear();
    idleQueries.clear();
}

std::string errorDescription(const ScriptOutcome& outcome) {
    // Text given by the scenario wins over the built-in descriptions, even when it is empty.
    if (outcome.errorInformation) {
        return *outcome.errorInformation;
    }
    return outcome.kind == ScriptOutcomeKind::compileError
               ? dictionaryDescription("Expected end of line but found identifier.", -2741)
               : dictionaryDescription("Can\u2019t get item 1 of {}.", -1728);
}

platform::Event* VirtualEvents::createOtherEvent(const platform::OtherEventFields& fields) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    if (d.faults.enter("createOtherEvent").noResult()) {
        return nullptr;
    }
    // Each event has its own heap allocation, so the handle, the address in the set and the back
    // pointer in lowLevel stay valid when the vector grows.
    auto event = std::make_unique<Event>();
    event->fields = fields;
    event->lowLevel.event = event.get();
    // This must come before the move below, which leaves the local pointer null.
    d.input.created.insert(event.get());
    d.input.events.push_back(std::move(event));
    return d.input.events.back().get();
}

platform::LowLevelEvent* VirtualEvents::lowLevelForm(platform::Event* event) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    // The fault check stands first so that a call with a null event is still counted.
    if (d.faults.enter("lowLevelForm").noResult() || event == nullptr ||
        !d.input.lowLevelFormAvailable) {
        return nullptr;
    }
    // The low-level form is a member of its event: it has the same lifetime and needs no release
    // of its own.
    return &liveEvent(d.input, event, "lowLevelForm").lowLevel;
}

void VirtualEvents::postEvent(int tapLocation, platform::LowLevelEvent* event) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    // The outcome is ignored, so only the fault kinds that throw have an effect here.
    d.faults.enter("postEvent");
    if (event == nullptr) {
        throw std::invalid_argument("postEvent of no event");
    }
    // The low-level form leads back to its event, so posting after the event's release is caught
    // too.
    const Event& owner = liveEvent(d.input, static_cast<LowLevelEvent*>(event)->event, "postEvent");
    d.input.postedEvents.push_back(PostedEvent{owner.fields, tapLocation});
    // A posted event is input like any other: the user is no longer idle.
    d.input.lastInputMs = d.clockMs;
}

void VirtualEvents::releaseEvent(platform::Event* event) noexcept {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    // Must not throw inside a noexcept function; Faults::arm refuses throwing kinds for names that
    // start with "release".
    d.faults.enter("releaseEvent");
    if (event == nullptr) {
        return;
    }
    if (!d.input.created.contains(event)) {
        ++d.input.strayReleases;
        return;
    }
    // Counted rather than freed, so a double release shows as 2. The memory goes at the next
    // clearRecords.
    ++static_cast<Event*>(event)->releases;
}

// The arguments are recorded but do not change the answer, which depends on the desktop's own
// clock.
double VirtualEvents::secondsSinceLastEventType(int sourceState, std::uint32_t eventType) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    d.faults.enter("secondsSinceLastEventType");
    d.input.idleQueries.emplace_back(sourceState, eventType);
    return d.input.idleSeconds(d.clockMs);
}

platform::Script* VirtualScripts::createScript(const std::string& source) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    if (d.faults.enter("createScript").noResult()) {
        return nullptr;
    }
    auto script = std::make_unique<Script>();
    script->source = source;
    d.input.created.insert(script.get());
    d.input.scripts.push_back(std::move(script));
    return d.input.scripts.back().get();
}

// Nothing is compiled or run: the scenario's outcome decides the result. No value means success,
// otherwise the text describes the error.
std::optional<std::string> VirtualScripts::executeScript(platform::Script* script) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    d.faults.enter("executeScript");
    Script& known = knownScript(d.input, script, "executeScript");
    if (known.releases > 0) {
        throw std::logic_error("executeScript of a released script");
    }
    // Counted before the outcome is looked at, so failing runs count as well.
    ++known.executions;
    if (d.input.scriptOutcome.kind == ScriptOutcomeKind::success) {
        return std::nullopt;
    }
    return errorDescription(d.input.scriptOutcome);
}

void VirtualScripts::releaseScript(platform::Script* script) noexcept {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    d.faults.enter("releaseScript");
    if (script == nullptr) {
        return;
    }
    if (!d.input.created.contains(script)) {
        // Events and scripts share this one counter.
        ++d.input.strayReleases;
        return;
    }
    ++static_cast<Script*>(script)->releases;
}

// No shell is started: the command is recorded and the configured status returned.
int runShellCommand(InputState& state, const std::string& commandLine) {
    state.shellCommands.push_back(commandLine);
    return state.shellStatus;
}

void loadInput(InputState& state, const json& scenario, std::int64_t clockMs) {
    state = InputState{};
    if (!scenario.contains("input")) {
        state.lastInputMs = clockMs;
        return;
    }
    const Field<json> input(scenario["input"], "input");
    input.requireObject();
    // Idle time is stored as a moment: a clock of 10000 with idle_ms 4000 gives 6000.
    // describeInput subtracts again and gets 4000.
    state.lastInputMs = saturatingSubtract(clockMs, input.get("idle_ms", std::int64_t{0}));
    state.lowLevelFormAvailable = input.get("low_level_form", true);
    if (input.has("script_outcome")) {
        const Field<json> outcome = input.at("script_outcome");
        state.scriptOutcome.kind = outcomeKindNamed(outcome.text(), outcome);
    }
    if (input.has("script_error")) {
        state.scriptOutcome.errorInformation = input.at("script_error").text();
    }
    state.shellStatus = input.get("shell_status", 0);
}

void describeInput(const InputState& state, std::int64_t clockMs, json& scenario) {
    json input = {{"idle_ms", saturatingSubtract(clockMs, state.lastInputMs)},
                  {"low_level_form", state.lowLevelFormAvailable},
                  {"script_outcome", kOutcomeNames[static_cast<int>(state.scriptOutcome.kind)]},
                  {"shell_status", state.shellStatus}};
    // Left out when unset, so that a reload falls back to the built-in descriptions.
    if (state.scriptOutcome.errorInformation) {
        input["script_error"] = *state.scriptOutcome.errorInformation;
    }
    scenario["input"] = input;
}

}  // namespace tovra::virtualdesktop
