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
#include <cstring>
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
    // The scenario as this process last loaded, read again or saved it. A save writes back only
    // the displays and sections that differ, so it keeps what other processes changed.
    ordered_json synced = ordered_json::object();
    // Why the file is not used: it did not load at the start. Nothing reads or writes it then.
    std::optional<std::string> refused;
    // The lock file, open from the first lock on; the depth makes the lock reentrant within the
    // desktop lock. The reason when it could not be opened or locked.
    int lockFile = -1;
    int lockDepth = 0;
    std::optional<std::string> lockError;
};

// Made on first use, from the desktop's start, so it outlives the save at exit.
SessionState& session() {
    static SessionState state;
    return state;
}

std::string systemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// The session file's scenario, checked as a scenario; none when there is no file. Throws with
// the file's name and what is wrong when it does not read, parse or load.
std::optional<ordered_json> readSessionFile(const char* path) {
    std::ifstream file(path);
    if (!file) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throw std::runtime_error(systemError("cannot read the session file", path));
    }
    try {
        ordered_json document = ordered_json::parse(file);
        checkScenario(document);
        return document;
    } catch (const std::exception& error) {
        throw std::runtime_error(std::string("the session file ") + path +
                                 " does not load: " + error.what());
    }
}

// The same file, or none when it does not read: for the clipboard, read again between saves.
std::optional<ordered_json> readSessionFileIfGood(const char* path) {
    try {
        return readSessionFile(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

ordered_json describedClipboard(const ClipboardState& clipboard) {
    ordered_json scenario = ordered_json::object();
    describeClipboard(clipboard, scenario);
    return scenario["clipboard"];
}

// The file's displays with this process's changes made to them, display by display: a display
// that changed here replaces the file's display of that id (or joins the list), one that went
// away here leaves it; the file keeps every other display as another process may have left it.
ordered_json mergeDisplays(ordered_json file, const ordered_json& synced,
                           const ordered_json& current) {
    const auto byId = [](auto& list, const ordered_json& id) {
        return std::find_if(list.begin(), list.end(),
                            [&](const ordered_json& display) { return display["id"] == id; });
    };
    for (const ordered_json& display : current) {
        const auto before = byId(synced, display["id"]);
        if (before != synced.end() && *before == display) {
            continue;
        }
        const auto there = byId(file, display["id"]);
        if (there != file.end()) {
            *there = display;
        } else {
            file.push_back(display);
        }
    }
    for (const ordered_json& display : synced) {
        if (byId(current, display["id"]) == current.end()) {
            const auto there = byId(file, display["id"]);
            if (there != file.end()) {
                file.erase(there);
            }
        }
    }
    return file;
}

// What the file holds after this process's changes: per display in "displays", per section
// elsewhere (screens, clock_ms, clipboard, applications, input).
ordered_json mergeChanges(ordered_json file, const ordered_json& synced,
                          const ordered_json& current) {
    for (const auto& [section, value] : current.items()) {
        if (synced.contains(section) && synced[section] == value) {
            continue;
        }
        if (section == "displays" && file.contains(section)) {
            file[section] =
                mergeDisplays(file[section], synced.value(section, ordered_json::array()), value);
        } else {
            file[section] = value;
        }
    }
    for (const auto& [section, value] : synced.items()) {
        if (!current.contains(section)) {
            file.erase(section);  // gone, as explicit screens can be
        }
    }
    return file;
}

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The whole text in a new file; the reason when it could not be written in full.
std::optional<std::string> writeWholeFile(const std::string& path, const std::string& text) {
    std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "w"));
    if (!file || std::fwrite(text.data(), 1, text.size(), file.get()) != text.size() ||
        std::fflush(file.get()) != 0 || std::fclose(file.release()) != 0) {
        return systemError("cannot write", path);
    }
    return std::nullopt;
}

// Writes the document beside the file and renames it over, so that a reader in another process
// sees the old file or the new one, never half of one. The reason when it could not.
std::optional<std::string> replaceFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + "." + std::to_string(getpid()) + ".tmp";
    std::optional<std::string> failure = writeWholeFile(temporary, text);
    if (!failure && std::rename(temporary.c_str(), path.c_str()) != 0) {
        failure = systemError("cannot replace", path);
    }
    if (failure) {
        std::remove(temporary.c_str());
    }
    return failure;
}

bool loadSession(Desktop& into) {
    const char* path = sessionPath();
    if (path == nullptr) {
        return false;
    }
    // Stamped before reading: a save in between is then read once more, not missed.
    session().known = stampOf(path);
    std::optional<ordered_json> document;
    try {
        document = readSessionFile(path);
    } catch (const std::exception& error) {
        // Not a silent default: the file stays as it is, and the run says so and fails at exit.
        session().refused = error.what();
        std::fprintf(stderr, "TovraVirtualDesktop: %s; it is left as it is\n", error.what());
        return false;
    }
    if (!document) {
        return false;
    }
    loadScenario(into, *document);
    return true;
}

// Other processes may have copied to the clipboard since this one last looked. A change that
// cannot be saved fails the run: its exit status says so, after what it wrote is flushed.
void saveSessionAtExit() {
    const DesktopLock desktopLock;
    std::optional<std::string> failure;
    try {
        SessionLock lock;
        currentClipboard();
        failure = saveSession();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!failure && session().refused) {
        failure = *session().refused;
    }
    if (failure) {
        std::fprintf(stderr, "TovraVirtualDesktop: changes not saved: %s\n", failure->c_str());
        std::fflush(nullptr);
        _exit(EXIT_FAILURE);
    }
}

void startDesktop(Desktop& into) {
    desktopMutex();  // made before the save at exit is registered, so it outlives that save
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

ordered_json mergeSessionChanges(ordered_json file, const ordered_json& synced,
                                 const ordered_json& current) {
    return mergeChanges(std::move(file), synced, current);
}

void checkScenario(const ordered_json& document) {
    Desktop checked;
    loadScenario(checked, document);
}

SessionLock::SessionLock() {
    const char* path = sessionPath();
    if (path == nullptr || session().refused) {
        return;
    }
    held_ = true;
    SessionState& state = session();
    if (state.lockDepth++ > 0) {
        return;
    }
    const std::string lockPath = std::string(path) + ".lock";
    if (state.lockFile < 0) {
        state.lockFile = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    }
    state.lockError.reset();
    if (state.lockFile < 0) {
        state.lockError = systemError("cannot open the lock file", lockPath);
        return;
    }
    while (flock(state.lockFile, LOCK_EX) != 0) {
        if (errno != EINTR) {
            state.lockError = systemError("cannot lock", lockPath);
            return;
        }
    }
}

SessionLock::~SessionLock() {
    SessionState& state = session();
    if (held_ && --state.lockDepth == 0 && state.lockFile >= 0 && !state.lockError) {
        flock(state.lockFile, LOCK_UN);
    }
}

std::optional<std::string> saveSession() {
    const char* path = sessionPath();
    if (path == nullptr) {
        return std::nullopt;
    }
    SessionState& state = session();
    if (state.refused) {
        return state.refused;
    }
    SessionLock lock;
    const ordered_json current = describeScenario(desktop());
    if (current == state.synced) {
        return std::nullopt;
    }
    // Without the lock another process could save in between and lose its change.
    if (state.lockError) {
        return state.lockError;
    }
    std::optional<ordered_json> file;
    try {
        file = readSessionFile(path);
    } catch (const std::exception& error) {
        return std::string(error.what()) + "; it is left as it is";
    }
    const ordered_json document = file ? mergeChanges(*file, state.synced, current) : current;
    if (std::optional<std::string> failure = replaceFile(path, document.dump(1) + "\n")) {
        return failure;
    }
    state.known = stampOf(path);
    state.synced = current;
    return std::nullopt;
}

void refreshClipboardFromSession(Desktop& d) {
    const char* path = sessionPath();
    SessionState& state = session();
    if (path == nullptr || state.refused) {
        return;
    }
    const std::optional<SessionStamp> now = stampOf(path);
    if (now == state.known) {
        return;
    }
    state.known = now;
    const std::optional<ordered_json> document = readSessionFileIfGood(path);
    if (!document) {
        return;
    }
    loadClipboard(d.clipboard, *document);
    state.synced["clipboard"] = describedClipboard(d.clipboard);
}

std::optional<ClipboardState> clipboardSavedByOthers() {
    const char* path = sessionPath();
    if (path == nullptr || session().refused || stampOf(path) == session().known) {
        return std::nullopt;
    }
    const std::optional<ordered_json> document = readSessionFileIfGood(path);
    if (!document) {
        return std::nullopt;
    }
    ClipboardState saved;
    loadClipboard(saved, *document);
    return saved;
}

std::recursive_mutex& desktopMutex() {
    static std::recursive_mutex mutex;
    return mutex;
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
