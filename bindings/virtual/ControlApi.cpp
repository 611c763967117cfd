// The control API: the desktop as a whole, the log, faults, displays and the clock.
#include <climits>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>

#include "ControlSupport.h"
#include "Saturating.h"
#include "TovraAppKit/TovraVirtualDesktop.h"
#include "VirtualPlatform.h"

namespace {

using namespace tovra::virtualdesktop;
using nlohmann::json;

// Reset and scenario loading both call this before they replace the desktop, with the desktop lock
// already held.
void clearRecords() {
    forgetDisplayObjects();
}

// Ordered: the clipboard keeps its types in the order written.
bool loadParsed(const nlohmann::ordered_json& scenario) {
    // The caller has parsed the whole text by now, so malformed JSON throws before the records or
    // the desktop are touched. An exception from loadScenario comes after the records are cleared.
    // The return value is true whenever this function returns at all.
    clearRecords();
    loadScenario(desktop(), scenario);
    return true;
}

}  // namespace

extern "C" {

void TovraVD_Reset(void) {
    // Refusal is checked before the lock is taken, so a refused call neither waits for the desktop
    // nor changes it.
    if (controlRefused()) {
        return;
    }
    const DesktopLock desktopLock;
    clearRecords();
    resetDesktopInto(desktop());
}

bool TovraVD_LoadScenario(const char* scenario) {
    // A refused call returns the zero value of its type: false here, and null or 0 in the
    // functions that return text or numbers.
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    return applyText(scenario, "no scenario given", [](const std::string& text) {
        return loadParsed(nlohmann::ordered_json::parse(text));
    });
}

bool TovraVD_LoadScenarioFile(const char* path) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    return applyText(path, "no scenario file given", [](const std::string& name) {
        std::ifstream file(name);
        // A file that cannot be opened is reported here, and the desktop stays as it was. Without
        // this check the parser would see an empty stream and the error would speak of JSON
        // instead of the file.
        if (!file) {
            desktop().lastError = "cannot read " + name;
            return false;
        }
        return loadParsed(nlohmann::ordered_json::parse(file));
    });
}

bool TovraVD_SaveSession(void) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    if (std::optional<std::string> failure = saveSession()) {
        desktop().lastError = *failure;
        return false;
    }
    // Cleared on success, so that an error left by an earlier call is not taken for one of this
    // save.
    desktop().lastError.clear();
    return true;
}

const char* TovraVD_DescribeDesktop(void) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    // The function's own address as the template argument gives each function that returns text
    // its own instantiation of keepText.
    return keepText<&TovraVD_DescribeDesktop>(describeScenario(desktop()).dump());
}

// Unlike its neighbours, this one does not ask controlRefused, so the last error can be read even
// while control is refused. Reading it does not clear it.
const char* TovraVD_LastError(void) {
    const DesktopLock desktopLock;
    return keepText<&TovraVD_LastError>(desktop().lastError);
}

void TovraVD_SetLogEcho(bool echo) {
    if (controlRefused()) {
        return;
    }
    const DesktopLock desktopLock;
    desktop().logEcho = echo;
}

// The lock is held for this call only, so another thread may add or clear lines before the caller
// goes on to TovraVD_LogLine.
int TovraVD_LogLineCount(void) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    return static_cast<int>(desktop().logLines.size());
}

const char* TovraVD_LogLine(int index) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    const auto& lines = desktop().logLines;
    // With three lines, index 2 gives the last one, while 3 and -1 give null.
    if (index < 0 || static_cast<std::size_t>(index) >= lines.size()) {
        return nullptr;
    }
    return keepText<&TovraVD_LogLine>(lines[static_cast<std::size_t>(index)]);
}

// Only the log lines go; the captured standard output and standard error are kept.
void TovraVD_ClearLog(void) {
    if (controlRefused()) {
        return;
    }
    const DesktopLock desktopLock;
    desktop().logLines.clear();
}

const char* TovraVD_StandardOutput(void) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    return keepText<&TovraVD_StandardOutput>(desktop().standardOutput);
}

const char* TovraVD_StandardError(void) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    return keepText<&TovraVD_StandardError>(desktop().standardError);
}

// The last error tells how this call went: it is empty after success and otherwise holds the
// reason for the false result.
bool TovraVD_InjectFault(const char* operation, TovraVDFault fault, int status, int callsToSkip,
                         int times) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    if (operation == nullptr) {
        d.lastError = "no operation given";
        return false;
    }
    // Zero times arms nothing and still succeeds; faults armed earlier are left as they are. For
    // other counts, negative ones included, arm decides and returns the error text, which is empty
    // when the fault was accepted.
    if (times != 0) {
        d.lastError = d.faults.arm(ArmedFault{operation, fault, status, callsToSkip, times});
        return d.lastError.empty();
    }
    d.lastError.clear();
    return true;
}

void TovraVD_ClearFaults(void) {
    if (controlRefused()) {
        return;
    }
    const DesktopLock desktopLock;
    desktop().faults.clear();
}

int TovraVD_OperationCallCount(const char* operation) {
    if (controlRefused()) {
        return {};
    }
    // No operation name counts as no calls, and this is answered without taking the lock.
    if (operation == nullptr) {
        return 0;
    }
    const DesktopLock desktopLock;
    const Faults::CallCounts& calls = desktop().faults.calls();
    const auto found = calls.find(std::string_view(operation));
    // An operation without a recorded call has no entry, which reads as 0.
    return found == calls.end() ? 0 : found->second;
}

const char* TovraVD_OperationCalls(void) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    return keepText<&TovraVD_OperationCalls>(json(desktop().faults.calls()).dump());
}

bool TovraVD_CurrentMode(uint32_t id, TovraVDMode* mode) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    VirtualDisplay* display = desktop().find(id);
    // A negative currentMode cannot index the mode list, so it fails like an unknown display. In
    // each failing case the caller's structure is left unwritten.
    if (display == nullptr || display->currentMode < 0 || mode == nullptr) {
        return false;
    }
    const VirtualMode& current = display->modes[static_cast<std::size_t>(display->currentMode)];
    *mode = TovraVDMode{current.pixelWidth, current.pixelHeight, current.width, current.height,
                        current.refreshRate};
    return true;
}

// An unknown display gives -1. A known display gives its stored index, which is itself negative
// when no mode is current, so a negative answer alone does not prove that the display is unknown.
int TovraVD_CurrentModeIndex(uint32_t id) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    VirtualDisplay* display = desktop().find(id);
    return display == nullptr ? -1 : display->currentMode;
}

int TovraVD_CurrentTableEntry(uint32_t id) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    VirtualDisplay* display = desktop().find(id);
    return display == nullptr ? -1 : display->currentEntry;
}

// An unknown display gives 0, the same as one that is not rotated.
double TovraVD_Rotation(uint32_t id) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    VirtualDisplay* display = d.find(id);
    if (display == nullptr) {
        return 0;
    }
    // A rotation may still be pending after its request, so it is settled before the value is
    // read; otherwise the answer could lag behind.
    d.settleRotation(*display);
    return display->rotation;
}

void TovraVD_SetRotation(uint32_t id, double degrees) {
    if (controlRefused()) {
        return;
    }
    const DesktopLock desktopLock;
    if (VirtualDisplay* display = desktop().find(id)) {
        display->rotation = degrees;
        // Dropping the pending rotation keeps an earlier request from later replacing the value
        // set here.
        display->pendingRotation.reset();
    }
}

// An unknown display is ignored without setting the last error, as in the other display setters
// here.
void TovraVD_SetRotationDelay(uint32_t id, int seconds) {
    if (controlRefused()) {
        return;
    }
    const DesktopLock desktopLock;
    if (VirtualDisplay* display = desktop().find(id)) {
        display->rotationDelaySeconds = seconds;
    }
}

void TovraVD_SetDisplayObjectAvailable(uint32_t id, bool available) {
    if (controlRefused()) {
        return;
    }
    const DesktopLock desktopLock;
    if (VirtualDisplay* display = desktop().find(id)) {
        display->displayObjectAvailable = available;
    }
}

uint32_t TovraVD_MirrorMaster(uint32_t id) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    VirtualDisplay* display = desktop().find(id);
    return display == nullptr ? 0 : display->mirrorMaster;
}

// The index is not checked against the screens that exist. One call with false undoes earlier
// calls with true, however many there were.
void TovraVD_SetScreenObjectMissing(int index, bool missing) {
    if (controlRefused()) {
        return;
    }
    const DesktopLock desktopLock;
    if (missing) {
        desktop().missingScreenObjects.insert(index);
    } else {
        desktop().missingScreenObjects.erase(index);
    }
}

void TovraVD_SetTableCountOverride(uint32_t id, int count) {
    if (controlRefused()) {
        return;
    }
    const DesktopLock desktopLock;
    if (VirtualDisplay* display = desktop().find(id)) {
        // INT_MIN is reserved for removing the override. Other values are stored as given,
        // including 0 and negative counts.
        if (count == INT_MIN) {
            display->tableCountOverride.reset();
        } else {
            display->tableCountOverride = count;
        }
    }
}

// Builds a JSON array in the order the transactions are stored, each with its operations nested
// inside in their own order.
const char* TovraVD_Transactions(void) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    json transactions = json::array();
    for (const auto& transaction : desktop().transactions) {
        json operations = json::array();
        for (const Operation& operation : transaction->operations) {
            json described = {{"op", operation.op}, {"display", operation.display}};
            // Each operation carries just the one value that its kind uses. A "mode" operation on
            // display 1 with index 3 becomes op "mode", display 1, mode_index 3. Kinds other than
            // "mode" and "mirror" are written with mode_number.
            if (operation.op == "mode") {
                described["mode_index"] = operation.modeIndex;
            } else if (operation.op == "mirror") {
                described["master"] = operation.master;
            } else {
                described["mode_number"] = operation.modeNumber;
            }
            operations.push_back(described);
        }
        transactions.push_back({{"begin_status", transaction->beginStatus},
                                {"operations", operations},
                                {"completed", transaction->completed},
                                {"option", transaction->option},
                                {"status", transaction->status}});
    }
    return keepText<&TovraVD_Transactions>(transactions.dump());
}

int TovraVD_TransactionCount(void) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    return static_cast<int>(desktop().transactions.size());
}

// The requests are listed in stored order, and repeated ones for the same display are not merged.
const char* TovraVD_RotationRequests(void) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    json requests = json::array();
    for (const auto& [display, degrees] : desktop().rotationRequests) {
        requests.push_back({{"display", display}, {"degrees", degrees}});
    }
    return keepText<&TovraVD_RotationRequests>(requests.dump());
}

namespace {
// Copies are numbered from 0. With recorded releases 1 and 0, copy 0 gives 1, copy 1 gives 0
// because it is still held, and copy 2 gives -1 because there is no such copy.
int releasesOf(const CopyRecords& records, int copy) {
    if (copy < 0 || static_cast<std::size_t>(copy) >= records.releases.size()) {
        return -1;
    }
    return records.releases[static_cast<std::size_t>(copy)];
}
}  // namespace

// The copy numbers that TovraVD_ModeListReleases accepts run from 0 to one below this count; the
// mode and display object pairs below work the same way.
int TovraVD_ModeListCopies(void) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    return static_cast<int>(desktop().modeListCopies.releases.size());
}
int TovraVD_ModeListReleases(int copy) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    return releasesOf(desktop().modeListCopies, copy);
}
int TovraVD_ModeCopies(void) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    return static_cast<int>(desktop().modeCopies.releases.size());
}
int TovraVD_ModeReleases(int copy) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    return releasesOf(desktop().modeCopies, copy);
}
int TovraVD_DisplayObjectCopies(void) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    return static_cast<int>(desktop().displayObjectCopies.releases.size());
}
int TovraVD_DisplayObjectReleases(int copy) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    return releasesOf(desktop().displayObjectCopies, copy);
}

// Adds up the objects not yet released: mode lists, modes, display objects, icon objects, events
// and scripts. The other control functions it calls run while this one holds the desktop lock, so
// they must be able to run with the lock held by the same thread.
int TovraVD_OutstandingObjects(void) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    const Desktop& d = desktop();
    int outstanding = d.modeListCopies.outstanding() + d.modeCopies.outstanding() +
                      d.displayObjectCopies.outstanding() + TovraVD_OutstandingIconObjects();
    for (int copy = 0; copy < TovraVD_EventCopies(); ++copy) {
        // Only a release count of exactly 0 makes an event outstanding. Counts of 0, 1 and 2 add 1
        // in total, so a second release of one event cannot hide another that is still held.
        outstanding += TovraVD_EventReleases(copy) == 0 ? 1 : 0;
    }
    for (int script = 0; script < TovraVD_ScriptCount(); ++script) {
        outstanding += TovraVD_ScriptReleases(script) == 0 ? 1 : 0;
    }
    return outstanding;
}

// Reads the clock without moving it, even when TovraVD_SetClockStepPerRead has set a step.
int64_t TovraVD_ClockMilliseconds(void) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    return desktop().clockMs;
}
// The value is taken as given, so the clock can also be set back.
void TovraVD_SetClockMilliseconds(int64_t milliseconds) {
    if (controlRefused()) {
        return;
    }
    const DesktopLock desktopLock;
    desktop().clockMs = milliseconds;
}
void TovraVD_AdvanceClock(int64_t milliseconds) {
    if (controlRefused()) {
        return;
    }
    const DesktopLock desktopLock;
    // Signed overflow would be undefined, so the sum stops at the limit of the type: 5 ms below
    // the maximum, advancing by 10 gives the maximum. A negative amount moves the clock back.
    desktop().clockMs = saturatingAdd(desktop().clockMs, milliseconds);
}
// Only stores the step; the clock keeps its present value.
void TovraVD_SetClockStepPerRead(int64_t milliseconds) {
    if (controlRefused()) {
        return;
    }
    const DesktopLock desktopLock;
    desktop().clockStepPerReadMs = milliseconds;
}

}  // extern "C"
