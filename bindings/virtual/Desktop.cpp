#include "Desktop.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace tovra::virtualdesktop {

namespace {

bool isSideways(double rotation) {
    return rotation == 90 || rotation == 270;
}

// A public mode's rate against a table entry's whole hertz; any double, however far out, compares.
bool sameWholeHertz(double refreshRate, std::uint16_t wholeHertz) {
    return std::fabs(refreshRate - wholeHertz) < 0.5;
}

}  // namespace

namespace {

using nlohmann::ordered_json;

// TOVRA_VIRTUAL_SESSION names a file that carries the desktop from one process to the next, so
// that a change made by one run of a host shows in the next run. Read once, at the desktop's start.
const char* sessionPath() {
    static const std::string path = [] {
        const char* value = std::getenv("TOVRA_VIRTUAL_SESSION");
        return std::string(value != nullptr ? value : "");
    }();
    return path.empty() ? nullptr : path.c_str();
}

// What tells one version of the session file from the next. Saves replace the file by renaming a
// new one over it, so the inode changes even when two saves fall within one tick of the clock.
struct SessionStamp {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
    off_t size = 0;
    bool operator==(const SessionStamp&) const = default;
};

std::optional<SessionStamp> stampOf(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return SessionStamp{status.st_dev, status.st_ino, status.st_mtim.tv_sec, status.st_mtim.tv_nsec,
                        status.st_size};
}

struct SessionState {
    // The version of the session file that this process last read or wrote.
    std::optional<SessionStamp> known;
    // The scenario's sections as this process last loaded, read again or saved them. A save
    // writes back only the sections that differ, so it keeps what other processes changed.
    ordered_json synced = ordered_json::object();
    // The lock file, open from the first lock on; the depth makes the lock reentrant (the desktop
    // is used from one thread at a time).
    int lockFile = -1;
    int lockDepth = 0;
};

// Made on first use, from the desktop's start, so it outlives the save at exit.
SessionState& session() {
    static SessionState state;
    return state;
}

// The session file's scenario; none when it is missing or not a JSON object.
std::optional<ordered_json> readSessionFile(const char* path) {
    std::ifstream file(path);
    if (!file) {
        return std::nullopt;
    }
    try {
        ordered_json document = ordered_json::parse(file);
        if (document.is_object()) {
            return document;
        }
    } catch (const std::exception&) {
        // Not JSON: as good as no file.
    }
    return std::nullopt;
}

ordered_json describedClipboard(const ClipboardState& clipboard) {
    ordered_json scenario = ordered_json::object();
    describeClipboard(clipboard, scenario);
    return scenario["clipboard"];
}

bool loadSession(Desktop& into) {
    const char* path = sessionPath();
    if (path == nullptr) {
        return false;
    }
    // Stamped before reading: a save in between is then read once more, not missed.
    session().known = stampOf(path);
    std::ifstream file(path);
    if (!file) {
        return false;
    }
    loadScenario(into, ordered_json::parse(file));
    return true;
}

// Other processes may have copied to the clipboard since this one last looked.
void saveSessionAtExit() {
    SessionLock lock;
    currentClipboard();
    saveSession();
}

void startDesktop(Desktop& into) {
    try {
        if (!loadSession(into)) {
            resetDesktopInto(into);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "TovraVirtualDesktop: %s; using the default desktop\n", error.what());
        unsetenv("TOVRA_VIRTUAL_DESKTOP");
        resetDesktopInto(into);
    }
    if (sessionPath() != nullptr) {
        session().synced = describeScenario(into);
        std::atexit(saveSessionAtExit);
    }
}

}  // namespace

SessionLock::SessionLock() {
    const char* path = sessionPath();
    if (path == nullptr) {
        return;
    }
    held_ = true;
    SessionState& state = session();
    if (state.lockDepth++ > 0) {
        return;
    }
    if (state.lockFile < 0) {
        state.lockFile =
            open((std::string(path) + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    }
    // Without a lock file (a directory this process cannot write) the changes go on unlocked.
    while (state.lockFile >= 0 && flock(state.lockFile, LOCK_EX) != 0 && errno == EINTR) {
    }
}

SessionLock::~SessionLock() {
    SessionState& state = session();
    if (held_ && --state.lockDepth == 0 && state.lockFile >= 0) {
        flock(state.lockFile, LOCK_UN);
    }
}

void saveSession() {
    const char* path = sessionPath();
    if (path == nullptr) {
        return;
    }
    SessionLock lock;
    SessionState& state = session();
    const ordered_json current = describeScenario(desktop());
    std::vector<std::string> changed;
    for (const auto& [section, value] : current.items()) {
        if (!state.synced.contains(section) || state.synced[section] != value) {
            changed.push_back(section);
        }
    }
    for (const auto& [section, value] : state.synced.items()) {
        if (!current.contains(section)) {
            changed.push_back(section);  // gone, as explicit screens can be
        }
    }
    if (changed.empty()) {
        return;
    }
    // Without a file that reads there is nothing of other processes to keep.
    ordered_json document = readSessionFile(path).value_or(current);
    for (const std::string& section : changed) {
        if (current.contains(section)) {
            document[section] = current[section];
        } else {
            document.erase(section);
        }
    }
    // A reader in another process sees the old file or the new one, never half of one.
    const std::string temporary = std::string(path) + "." + std::to_string(getpid()) + ".tmp";
    {
        std::ofstream file(temporary);
        file << document.dump(1) << "\n";
        if (!file.flush()) {
            std::remove(temporary.c_str());
            return;
        }
    }
    const std::optional<SessionStamp> written = stampOf(temporary);
    if (std::rename(temporary.c_str(), path) != 0) {
        std::remove(temporary.c_str());
        return;
    }
    state.known = written;
    state.synced = current;
}

void refreshClipboardFromSession(Desktop& d) {
    const char* path = sessionPath();
    if (path == nullptr) {
        return;
    }
    SessionState& state = session();
    const std::optional<SessionStamp> now = stampOf(path);
    if (now == state.known) {
        return;
    }
    state.known = now;
    const std::optional<ordered_json> document = readSessionFile(path);
    if (!document) {
        return;
    }
    try {
        loadClipboard(d.clipboard, *document);
        state.synced["clipboard"] = describedClipboard(d.clipboard);
    } catch (const std::exception&) {
        // A clipboard that does not read leaves the clipboard as this process has it.
    }
}

std::optional<ClipboardState> clipboardSavedByOthers() {
    const char* path = sessionPath();
    if (path == nullptr || stampOf(path) == session().known) {
        return std::nullopt;
    }
    const std::optional<ordered_json> document = readSessionFile(path);
    if (!document) {
        return std::nullopt;
    }
    ClipboardState saved;
    try {
        loadClipboard(saved, *document);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return saved;
}

Desktop& desktop() {
    static Desktop instance;
    static const bool started = (startDesktop(instance), true);
    (void)started;
    return instance;
}

VirtualDisplay* Desktop::find(DisplayId id) {
    for (VirtualDisplay& display : displays) {
        if (display.id == id && id != 0) {
            return &display;
        }
    }
    return nullptr;
}

void Desktop::settleRotation(VirtualDisplay& display) {
    if (display.pendingRotation && clockMs >= display.pendingRotationShowsAtMs) {
        display.rotation = *display.pendingRotation;
        display.pendingRotation.reset();
    }
}

platform::Frame Desktop::frameOf(const VirtualDisplay& display) const {
    if (display.mirrorMaster != 0) {
        for (const VirtualDisplay& master : displays) {
            if (master.id == display.mirrorMaster && master.mirrorMaster == 0) {
                return frameOf(master);
            }
        }
    }
    double width = 0, height = 0;
    if (display.currentMode >= 0 &&
        static_cast<std::size_t>(display.currentMode) < display.modes.size()) {
        const VirtualMode& mode = display.modes[static_cast<std::size_t>(display.currentMode)];
        width = mode.width;
        height = mode.height;
    }
    if (isSideways(display.rotation)) {
        std::swap(width, height);
    }
    return platform::Frame{display.originX, display.originY, width, height};
}

std::vector<std::optional<platform::Frame>> Desktop::screens() const {
    std::vector<std::optional<platform::Frame>> list;
    if (explicitScreens) {
        list = *explicitScreens;
    } else {
        for (const VirtualDisplay& display : displays) {
            if (display.online) {
                list.emplace_back(frameOf(display));
            }
        }
    }
    for (int missing : missingScreenObjects) {
        if (missing >= 0 && static_cast<std::size_t>(missing) < list.size()) {
            list[static_cast<std::size_t>(missing)].reset();
        }
    }
    return list;
}

void Desktop::placeRightOfOthers(VirtualDisplay& display) {
    double right = 0;
    for (const VirtualDisplay& other : displays) {
        if (&other != &display && other.online && other.mirrorMaster == 0) {
            const platform::Frame frame = frameOf(other);
            right = std::max(right, frame.x + frame.width);
        }
    }
    display.originX = right;
    display.originY = 0;
}

void Desktop::applyCompleted(const Transaction& transaction) {
    for (const Operation& operation : transaction.operations) {
        VirtualDisplay* display = find(operation.display);
        if (display == nullptr) {
            continue;
        }
        if (operation.op == "mode") {
            display->currentMode = operation.modeIndex;
            const VirtualMode& mode = display->modes[static_cast<std::size_t>(operation.modeIndex)];
            // Keep the private table's current entry in step where it has the same mode.
            for (std::size_t i = 0; i < display->table.size(); ++i) {
                const TableEntry& entry = display->table[i];
                if (entry.width == mode.pixelWidth && entry.height == mode.pixelHeight &&
                    sameWholeHertz(mode.refreshRate, entry.refresh)) {
                    display->currentEntry = static_cast<int>(i);
                    break;
                }
            }
        } else if (operation.op == "table_entry") {
            for (std::size_t i = 0; i < display->table.size(); ++i) {
                const TableEntry& entry = display->table[i];
                if (entry.modeNumber != operation.modeNumber) {
                    continue;
                }
                display->currentEntry = static_cast<int>(i);
                for (std::size_t m = 0; m < display->modes.size(); ++m) {
                    const VirtualMode& mode = display->modes[m];
                    if (mode.pixelWidth == entry.width && mode.pixelHeight == entry.height &&
                        sameWholeHertz(mode.refreshRate, entry.refresh)) {
                        display->currentMode = static_cast<int>(m);
                        break;
                    }
                }
                break;
            }
        } else if (operation.op == "mirror") {
            const bool wasMirroring = display->mirrorMaster != 0;
            display->mirrorMaster = operation.master;
            if (operation.master != 0) {
                if (VirtualDisplay* master = find(operation.master)) {
                    display->originX = master->originX;
                    display->originY = master->originY;
                }
            } else if (wasMirroring) {
                placeRightOfOthers(*display);
            }
        }
    }
}

}  // namespace tovra::virtualdesktop
