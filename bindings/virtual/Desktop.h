#pragma once
// The state of the virtual desktop: what a real desktop would hold, plus the records and faults
// that tests read and arm through the control API.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Faults.h"
#include "Platform.h"
#include "VirtualApplications.h"
#include "VirtualClipboard.h"
#include "VirtualInput.h"

namespace tovra::virtualdesktop {

using platform::DisplayId;

struct VirtualMode {
    std::uint32_t pixelWidth = 0, pixelHeight = 0;
    std::uint32_t width = 0, height = 0;  // points
    double refreshRate = 0;
    bool operator==(const VirtualMode&) const = default;
};

// One entry of the private mode table, as its 212-byte description carries it.
struct TableEntry {
    std::int32_t modeNumber = 0;
    std::uint32_t width = 0, height = 0;
    std::uint16_t refresh = 0;  // whole hertz
    float extraFloat = 0;
};

struct VirtualDisplay {
    DisplayId id = 0;
    bool online = true;
    double rotation = 0;
    double originX = 0, originY = 0;  // top-left of its screen, in points
    std::vector<VirtualMode> modes;
    int currentMode = 0;  // index into modes, -1: none
    std::vector<TableEntry> table;
    int currentEntry = 0;  // index into table, -1: none
    std::optional<int> tableCountOverride;
    DisplayId mirrorMaster = 0;
    bool displayObjectAvailable = true;
    int rotationDelaySeconds = 0;  // -1: a requested rotation never shows
    std::optional<double> pendingRotation;
    std::int64_t pendingRotationShowsAtMs = 0;
};

struct Operation {
    std::string op;  // "mode", "mirror", "table_entry"
    DisplayId display = 0;
    int modeIndex = -1;
    DisplayId master = 0;
    int modeNumber = 0;
};

struct Transaction {
    int beginStatus = 0;
    std::vector<Operation> operations;
    bool completed = false;
    int option = 0;
    int status = 0;
};

// Copies of platform objects, numbered in the order made, with their release counts.
struct CopyRecords {
    std::vector<int> releases;
    std::unordered_map<const void*, int> copyOf;  // kept after release, to count double releases
    int add(const void* object) {
        copyOf[object] = static_cast<int>(releases.size());
        releases.push_back(0);
        return static_cast<int>(releases.size()) - 1;
    }
    // The copy's number, or -1 for an object that was never handed out.
    int release(const void* object) {
        const auto found = copyOf.find(object);
        if (found == copyOf.end()) {
            return -1;
        }
        return ++releases[static_cast<std::size_t>(found->second)] == 1 ? found->second : -1;
    }
    int outstanding() const {
        int count = 0;
        for (int released : releases) {
            count += released == 0 ? 1 : 0;
        }
        return count;
    }
};

struct Desktop {
    // What the desktop is.
    std::vector<VirtualDisplay> displays;
    DisplayId mainDisplay = 0;
    std::optional<std::vector<std::optional<platform::Frame>>> explicitScreens;
    std::set<int> missingScreenObjects;
    std::int64_t clockMs = 0;
    std::int64_t clockStepPerReadMs = 0;
    ClipboardState clipboard;
    ApplicationsState applications;
    InputState input;

    // What the library did.
    std::vector<std::string> logLines;
    std::string standardOutput, standardError;
    std::vector<std::unique_ptr<Transaction>> transactions;
    std::vector<std::pair<DisplayId, int>> rotationRequests;
    std::vector<int> sleeps;  // milliseconds asked of each sleep, in order
    CopyRecords modeListCopies, modeCopies, displayObjectCopies;

    Faults faults;
    bool logEcho = true;
    std::string lastError;

    VirtualDisplay* find(DisplayId id);
    // Shows a pending rotation once its time has come.
    void settleRotation(VirtualDisplay& display);
    platform::Frame frameOf(const VirtualDisplay& display) const;
    std::vector<std::optional<platform::Frame>> screens() const;
    void applyCompleted(const Transaction& transaction);
    // Gives a display that stops mirroring its own place right of the others.
    void placeRightOfOthers(VirtualDisplay& display);
};

// The one desktop of this process.
Desktop& desktop();

// Every thread of the process shares the desktop, so each seam operation and each control
// function holds this lock while it runs. Reentrant: control functions call one another.
std::recursive_mutex& desktopMutex();

class DesktopLock {
  public:
    DesktopLock() : lock_(desktopMutex()) {}

  private:
    std::scoped_lock<std::recursive_mutex> lock_;
};

// Replaces the desktop with a scenario; throws std::exception with a readable reason on errors.
// Ordered JSON keeps the clipboard's types in the order written.
void loadScenario(Desktop& into, const nlohmann::ordered_json& scenario);
nlohmann::ordered_json describeScenario(const Desktop& from);
// The default desktop, or the scenario that TOVRA_VIRTUAL_DESKTOP names; keeps the log echo.
void resetDesktopInto(Desktop& into);

// The session file (TOVRA_VIRTUAL_SESSION) also carries the clipboard between processes that run
// at the same time: a clipboard change is saved at once, and the clipboard is read again when the
// file changed since this process last read or wrote it. All do nothing without a session.

// Excludes the other processes of the session from their clipboard changes and saves, through a
// lock file beside the session file; reentrant within the process, under the desktop lock. A lock
// that cannot be had is no error here: the save that needs it reports it.
class SessionLock {
  public:
    SessionLock();
    ~SessionLock();
    SessionLock(const SessionLock&) = delete;
    SessionLock& operator=(const SessionLock&) = delete;

  private:
    bool held_ = false;
};

// Writes back the displays and sections of the desktop that changed since this process last
// synced them, keeping the others as the file has them; writes nothing when none changed. The
// reason when the changes could not be saved (they are tried again at the next save).
std::optional<std::string> saveSession();
void refreshClipboardFromSession(Desktop& d);

// What a save makes of the session file: the file with this process's changes (from synced to
// current) made display by display and section by section.
nlohmann::ordered_json mergeSessionChanges(nlohmann::ordered_json file,
                                           const nlohmann::ordered_json& synced,
                                           const nlohmann::ordered_json& current);
// Throws std::exception with the member that is wrong when the document is no scenario.
void checkScenario(const nlohmann::ordered_json& document);
// The file's clipboard when another process saved the file since this one last read or wrote it;
// none when it did not, or when the file does not read. Takes nothing from it.
std::optional<ClipboardState> clipboardSavedByOthers();

}  // namespace tovra::virtualdesktop
