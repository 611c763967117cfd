// The control API of the input family: posted events, scripts, the shell and the idle clock.
#include <string>

#include "ControlSupport.h"
#include "TovraAppKit/TovraVirtualDesktop.h"
#include "VirtualPlatform.h"

namespace {

using namespace tovra::virtualdesktop;

// For a list of three, indexes 0 to 2 pass; an empty list accepts none. The sign is tested before
// the cast, which would turn -1 into a huge number.
template <typename List>
bool inRange(const List& list, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < list.size();
}

// Gives -1 for an index out of range, so that it cannot be mistaken for an object with 0 releases.
// It takes no lock itself: the caller must hold the DesktopLock while the list is read.
template <typename Object>
int releasesOf(const std::vector<std::unique_ptr<Object>>& objects, int index) {
    return inRange(objects, index) ? objects[static_cast<std::size_t>(index)]->releases : -1;
}

}  // namespace

extern "C" {

int TovraVD_PostedEventCount(void) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    return static_cast<int>(desktop().input.postedEvents.size());
}

bool TovraVD_PostedEvent(int index, TovraVDEvent* event) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    const auto& posted = desktop().input.postedEvents;
    // Both failures return before anything is written, so the caller's struct keeps its contents.
    if (!inRange(posted, index) || event == nullptr) {
        return false;
    }
    const PostedEvent& record = posted[static_cast<std::size_t>(index)];
    // The result below is filled by position, so its values must stay in the order TovraVDEvent
    // declares them. Of the context just its presence is passed on, not the pointer, and the tap
    // location comes from the record itself.
    const tovra::platform::OtherEventFields& fields = record.fields;
    *event = TovraVDEvent{
        fields.type,      fields.location.x,   fields.location.y,         fields.modifierFlags,
        fields.timestamp, fields.windowNumber, fields.context != nullptr, fields.subtype,
        fields.data1,     fields.data2,        record.tapLocation};
    return true;
}

int TovraVD_EventCopies(void) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    // The copies that TovraVD_EventReleases accepts run from 0 to one less than this.
    return static_cast<int>(desktop().input.events.size());
}

int TovraVD_EventReleases(int copy) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    return releasesOf(desktop().input.events, copy);
}

void TovraVD_SetLowLevelEventsAvailable(bool available) {
    if (controlRefused()) {
        return;
    }
    const DesktopLock desktopLock;
    desktop().input.lowLevelFormAvailable = available;
}

void TovraVD_SetScriptOutcome(TovraVDScriptOutcome outcome, const char* errorInformation) {
    if (controlRefused()) {
        return;
    }
    const DesktopLock desktopLock;
    ScriptOutcome& chosen = desktop().input.scriptOutcome;
    switch (outcome) {
        case TOVRA_VD_SCRIPT_COMPILE_ERROR:
            chosen.kind = ScriptOutcomeKind::compileError;
            break;
        case TOVRA_VD_SCRIPT_RUN_ERROR:
            chosen.kind = ScriptOutcomeKind::runError;
            break;
        // Success also takes in any value outside the enumeration, which a C caller can pass.
        default:
            chosen.kind = ScriptOutcomeKind::success;
            break;
    }
    // Reset first, so that a null errorInformation drops the text of an earlier call. An empty
    // string is not null and still counts as given.
    chosen.errorInformation.reset();
    if (errorInformation != nullptr) {
        chosen.errorInformation = errorInformation;
    }
}

const char* TovraVD_ScriptErrorInformation(void) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    // A success outcome gives an empty text, even when error information was set along with it;
    // null comes back just from a refused call.
    const ScriptOutcome& outcome = desktop().input.scriptOutcome;
    return keepText<&TovraVD_ScriptErrorInformation>(
        outcome.kind == ScriptOutcomeKind::success ? std::string() : errorDescription(outcome));
}

int TovraVD_ScriptCount(void) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    return static_cast<int>(desktop().input.scripts.size());
}

const char* TovraVD_ScriptSource(int index) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    const auto& scripts = desktop().input.scripts;
    // Null stands for an index out of range as well as for a refused call. One slot serves all
    // indexes, so asking for script 1 overwrites the text returned for script 0 on the same
    // thread; copy it before the next call.
    return inRange(scripts, index)
               ? keepText<&TovraVD_ScriptSource>(scripts[static_cast<std::size_t>(index)]->source)
               : nullptr;
}

int TovraVD_ScriptExecutions(int index) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    const auto& scripts = desktop().input.scripts;
    // A valid index with 0 means the script exists but has no execution recorded; -1 means there
    // is no such script.
    return inRange(scripts, index) ? scripts[static_cast<std::size_t>(index)]->executions : -1;
}

int TovraVD_ScriptReleases(int index) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    return releasesOf(desktop().input.scripts, index);
}

void TovraVD_SetShellStatus(int status) {
    if (controlRefused()) {
        return;
    }
    const DesktopLock desktopLock;
    desktop().input.shellStatus = status;
}

int TovraVD_ShellCommandCount(void) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    return static_cast<int>(desktop().input.shellCommands.size());
}

const char* TovraVD_ShellCommand(int index) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    const auto& commands = desktop().input.shellCommands;
    // As with script sources, the next call on this thread replaces the returned text, whatever
    // its index.
    return inRange(commands, index)
               ? keepText<&TovraVD_ShellCommand>(commands[static_cast<std::size_t>(index)])
               : nullptr;
}

void TovraVD_SetIdleMilliseconds(int64_t milliseconds) {
    if (controlRefused()) {
        return;
    }
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    // Idle time is stored as the moment of the last input, not as a duration. With the clock at
    // 10000, a call with 3000 sets lastInputMs to 7000; once the clock reaches 12000,
    // TovraVD_IdleMilliseconds gives 5000.
    d.input.lastInputMs = saturatingSubtract(d.clockMs, milliseconds);
}

int64_t TovraVD_IdleMilliseconds(void) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    const Desktop& d = desktop();
    // Worked out from the desktop's own clock on each call, so the result grows when clockMs moves
    // on, without lastInputMs being touched.
    return saturatingSubtract(d.clockMs, d.input.lastInputMs);
}

const char* TovraVD_IdleQueries(void) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    // Made an array explicitly, since a default json value is null and would be returned as "null"
    // rather than "[]" when there were no queries.
    nlohmann::json queries = nlohmann::json::array();
    for (const auto& [sourceState, eventType] : desktop().input.idleQueries) {
        // The pairs keep their recorded order, but nlohmann::json sorts keys, so event_type comes
        // before source_state in the text.
        queries.push_back({{"source_state", sourceState}, {"event_type", eventType}});
    }
    return keepText<&TovraVD_IdleQueries>(queries.dump());
}

void TovraVD_ClearInputRecords(void) {
    if (controlRefused()) {
        return;
    }
    const DesktopLock desktopLock;
    desktop().input.clearRecords();
}

}  // extern "C"
