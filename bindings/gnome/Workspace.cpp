#include <algorithm>
#include <memory>

#include "AtomicFile.h"
#include "DesktopEntries.h"
#include "GnomeWorkspace.h"
#include "IconTheme.h"
#include "Png.h"
#include "ShellWindows.h"

namespace tovra::gnome {

// The seam's handles as this module makes them.
struct Application : platform::Application {
    std::string bundleId;  // the desktop-file id without ".desktop", else the window's class
    std::string name;
    std::string icon;  // the desktop entry's Icon
};

namespace {

// The applications handed out by this thread's last look: they stay valid until the library's
// call returns, and calls on other threads keep their own.
thread_local std::vector<std::unique_ptr<Application>> tLastLook;

const Application* own(const platform::Application* application) {
    return static_cast<const Application*>(application);
}

std::string withoutDesktopSuffix(std::string id) {
    constexpr std::string_view kSuffix = ".desktop";
    if (id.size() > kSuffix.size() &&
        id.compare(id.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0) {
        id.resize(id.size() - kSuffix.size());
    }
    return id;
}

Application applicationOf(const ShellWindow& window) {
    Application application;
    application.bundleId =
        withoutDesktopSuffix(window.appId.empty() ? window.wmClass : window.appId);
    application.name = application.bundleId;
    std::optional<freedesktop::DesktopEntry> entry =
        freedesktop::desktopEntries().byId(application.bundleId);
    if (!entry) {
        entry = freedesktop::desktopEntries().byWmClass(window.wmClass, window.wmClass);
    }
    if (entry) {
        application.name = entry->name;
        application.icon = entry->icon;
    }
    return application;
}

// One application per app id, in the order of their first windows.
std::vector<const platform::Application*> look(bool focusedOnly) {
    tLastLook.clear();
    std::vector<const platform::Application*> handedOut;
    for (const ShellWindow& window : shellWindows(sessionBus()).windows) {
        if (focusedOnly && !window.focused) {
            continue;
        }
        Application application = applicationOf(window);
        const bool seen = std::any_of(tLastLook.begin(), tLastLook.end(), [&](const auto& kept) {
            return kept->bundleId == application.bundleId;
        });
        if (!seen && !application.bundleId.empty()) {
            tLastLook.push_back(std::make_unique<Application>(std::move(application)));
            handedOut.push_back(tLastLook.back().get());
        }
    }
    return handedOut;
}

}  // namespace

const platform::Application* GnomeWorkspace::frontmostApplication() {
    const std::vector<const platform::Application*> focused = look(true);
    return focused.empty() ? nullptr : focused.front();
}

std::vector<const platform::Application*> GnomeWorkspace::runningApplications() {
    return look(false);
}

std::optional<std::string> GnomeWorkspace::localizedName(const platform::Application* application) {
    return own(application)->name;
}

std::optional<std::string> GnomeWorkspace::bundleIdentifier(
    const platform::Application* application) {
    return own(application)->bundleId;
}

int GnomeWorkspace::activationPolicy(const platform::Application*) {
    return platform::kRegularActivationPolicy;  // the shell lists windows of applications only
}

// Icons are the theme's PNG files, handed over whole (iconPng); the step-by-step pipeline is not
// used.
platform::Image* GnomeWorkspace::copyIcon(const platform::Application*) {
    return nullptr;
}

void GnomeWorkspace::releaseImage(platform::Image*) noexcept {}

std::optional<platform::Bytes> GnomeWorkspace::imageData(const platform::Image*) {
    return std::nullopt;
}

platform::Bitmap* GnomeWorkspace::createBitmap(const platform::Bytes&) {
    return nullptr;
}

void GnomeWorkspace::releaseBitmap(platform::Bitmap*) noexcept {}

std::optional<platform::Bytes> GnomeWorkspace::pngData(const platform::Bitmap*) {
    return std::nullopt;
}

std::optional<platform::Bytes> GnomeWorkspace::iconPng(const platform::Application* application) {
    const std::optional<std::filesystem::path> file = freedesktop::iconFile(own(application)->icon);
    std::optional<platform::Bytes> bytes = file ? freedesktop::readIconFile(*file) : std::nullopt;
    if (bytes && common::isCompletePng(*bytes, freedesktop::kLargestIconSide)) {
        return bytes;
    }
    return std::nullopt;
}

std::optional<std::string> GnomeWorkspace::jsonText(const nlohmann::json& value) {
    // The strict handler refuses text that is not UTF-8: the writer's error report.
    try {
        return value.dump();
    } catch (const nlohmann::json::type_error&) {
        return std::nullopt;
    }
}

bool GnomeWorkspace::writeFileAtomically(const std::string& path, const platform::Bytes& bytes) {
    return common::writeFileAtomically(path, bytes.data(), bytes.size());
}

}  // namespace tovra::gnome
