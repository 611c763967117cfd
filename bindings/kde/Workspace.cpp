/*
 * Answers questions about applications from KWin's window list, folding the windows into one entry
 * per process and filling in names, identifiers and icons from desktop entries. The two lookups,
 * for the frontmost and for the running applications, empty a per-thread list, ask KWin afresh and
 * hand out raw pointers into that list. A pointer therefore dies at the next lookup on the same
 * thread. The later questions about an application work from the fields stored then and do not ask
 * KWin again.
 */
#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>

#include "AtomicFile.h"
#include "DesktopEntries.h"
#include "IconTheme.h"
#include "KWinWindows.h"
#include "KdeLog.h"
#include "KdeWorkspace.h"

namespace tovra::kde {

using freedesktop::DesktopEntry;

// The seam's handle as this module makes it: one process with windows.
struct Application : platform::Application {
    std::int64_t pid = 0;
    std::string name;
    std::string bundleId;
    std::string icon;  // the desktop entry's Icon
    bool regular = false;
};

namespace {

// The applications handed out by this thread's last look: valid until the library's call
// returns, and calls on other threads keep their own.
thread_local std::vector<std::unique_ptr<Application>> tLastLook;

// The cast is unchecked, so the pointer must be one that this module handed out. Null stays null,
// and callers test for it before reading a field.
const Application* own(const platform::Application* application) {
    return static_cast<const Application*>(application);
}

// The window class is tried both when the window names no desktop file and when the file it names
// has no entry.
std::optional<DesktopEntry> entryOf(const KWinWindow& window) {
    if (!window.desktopFile.empty()) {
        if (auto entry = freedesktop::desktopEntries().byFile(window.desktopFile)) {
            return entry;
        }
    }
    return freedesktop::desktopEntries().byWmClass(window.resourceName, window.resourceClass);
}

// The kernel cuts this name to 15 bytes. The result is empty when the process has already gone or
// the pid is 0.
std::string processName(std::int64_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

Application described(const KWinWindow& window) {
    Application application;
    application.pid = window.pid;
    application.regular = window.regular;
    // With no entry, the icon stays empty and iconPng has nothing to return. For example, desktop
    // file "org.example.tool" and class "tool" without an entry give the identifier
    // "org.example.tool" and the name "tool".
    if (const std::optional<DesktopEntry> entry = entryOf(window)) {
        application.bundleId = entry->id;
        application.name = entry->name;
        application.icon = entry->icon;
    } else if (!window.desktopFile.empty()) {
        application.bundleId = window.desktopFile;
    } else {
        application.bundleId = window.resourceClass;
    }
    // This also covers an entry that was found but has no name.
    if (application.name.empty()) {
        application.name =
            !window.resourceClass.empty() ? window.resourceClass : processName(window.pid);
    }
    // Window classes and process names can hold arbitrary bytes, and jsonText yields nothing for
    // text that is not UTF-8.
    application.name = freedesktop::repairedUtf8(application.name);
    application.bundleId = freedesktop::repairedUtf8(application.bundleId);
    return application;
}

// One application per process, in the order of its first window; regular when any of its
// windows is. The frontmost is the one of the active window.
struct Look {
    std::vector<Application> applications;
    std::optional<std::size_t> frontmost;
};

// No value means that KWin gave no window list; a Look without applications means that the list
// was empty.
std::optional<Look> look() {
    std::string why;
    const std::optional<std::vector<KWinWindow>> windows = kwinWindows(why);
    if (!windows) {
        kdeLog("KDE: no applications: " + why);
        return std::nullopt;
    }
    Look found;
    for (const KWinWindow& window : *windows) {
        // Pid 0 never matches, so windows without a known process are not merged: pids 40, 0, 40,
        // 0 make three applications.
        auto same = std::find_if(
            found.applications.begin(), found.applications.end(),
            [&window](const Application& a) { return window.pid != 0 && a.pid == window.pid; });
        if (same == found.applications.end()) {
            found.applications.push_back(described(window));
            // Adding an element may move the vector's storage, so the iterator is taken anew.
            same = found.applications.end() - 1;
        }
        // Name, identifier and icon stay those of the first window; later windows can only turn
        // regular on.
        same->regular = same->regular || window.regular;
        if (window.active) {
            // Kept as an index because a later window may still make the vector grow. If several
            // windows are active, the last one counts.
            found.frontmost = static_cast<std::size_t>(same - found.applications.begin());
        }
    }
    return found;
}

}  // namespace

const platform::Application* KdeWorkspace::frontmostApplication() {
    // Cleared before KWin is asked, so earlier pointers are invalid even when this call returns
    // null.
    tLastLook.clear();
    std::optional<Look> found = look();
    if (!found || !found->frontmost) {
        return nullptr;
    }
    tLastLook.push_back(
        std::make_unique<Application>(std::move(found->applications[*found->frontmost])));
    return tLastLook.front().get();
}

std::vector<const platform::Application*> KdeWorkspace::runningApplications() {
    tLastLook.clear();
    std::vector<const platform::Application*> handedOut;
    if (std::optional<Look> found = look()) {
        for (Application& application : found->applications) {
            // Each application has its own allocation, so pointers already handed out stay good
            // while the list grows.
            tLastLook.push_back(std::make_unique<Application>(std::move(application)));
            handedOut.push_back(tLastLook.back().get());
        }
    }
    return handedOut;
}

std::optional<std::string> KdeWorkspace::localizedName(const platform::Application* application) {
    return application != nullptr && !own(application)->name.empty()
               ? std::optional<std::string>(own(application)->name)
               : std::nullopt;
}

std::optional<std::string> KdeWorkspace::bundleIdentifier(
    const platform::Application* application) {
    return application != nullptr && !own(application)->bundleId.empty()
               ? std::optional<std::string>(own(application)->bundleId)
               : std::nullopt;
}

// Null is answered like an application without a regular window, with 1.
int KdeWorkspace::activationPolicy(const platform::Application* application) {
    constexpr int kAccessory = 1;
    return application != nullptr && own(application)->regular ? platform::kRegularActivationPolicy
                                                               : kAccessory;
}

// The theme's PNG file as it is, once it proves to be a PNG that an icon can be.
std::optional<platform::Bytes> KdeWorkspace::iconPng(const platform::Application* application) {
    if (application == nullptr || own(application)->icon.empty()) {
        return std::nullopt;
    }
    const std::optional<std::filesystem::path> file = freedesktop::iconFile(own(application)->icon);
    if (!file || !freedesktop::readPngFile(*file)) {
        return std::nullopt;
    }
    return freedesktop::readIconFile(*file);
}

std::optional<std::string> KdeWorkspace::jsonText(const nlohmann::json& value) {
    // The strict handler refuses text that is not UTF-8: the writer's error report.
    try {
        return value.dump();
    } catch (const nlohmann::json::type_error&) {
        return std::nullopt;
    }
}

bool KdeWorkspace::writeFileAtomically(const std::string& path, const platform::Bytes& bytes) {
    return common::writeFileAtomically(path, bytes.data(), bytes.size());
}

}  // namespace tovra::kde
