#include <algorithm>
#include <memory>

#include "AtomicFile.h"
#include "DesktopEntries.h"
#include "IconTheme.h"
#include "Png.h"
#include "Session.h"
#include "WlrootsWorkspace.h"

namespace tovra::wlroots {

// An application as this module makes them: what its toplevels and desktop entry say.
struct App : platform::Application {
    std::string appId;
    std::string bundleId;
    std::string name;
    std::string icon;  // the desktop entry's Icon value; empty without one
    bool activated = false;
};

namespace {

using platform::Bytes;

// The applications of the last query on this thread: they stay valid until the library's call
// returns, and a call on another thread does not take them away.
thread_local std::vector<std::unique_ptr<App>> lastApplications;

const App* own(const platform::Application* application) {
    return static_cast<const App*>(application);
}

App describe(const Toplevel& toplevel) {
    App app;
    app.appId = toplevel.appId;
    std::optional<freedesktop::DesktopEntry> entry;
    if (!toplevel.appId.empty()) {
        entry = freedesktop::desktopEntries().byId(toplevel.appId);
        if (!entry) {
            entry = freedesktop::desktopEntries().byWmClass(toplevel.appId, toplevel.appId);
        }
    }
    app.bundleId = freedesktop::repairedUtf8(entry ? entry->id : toplevel.appId);
    app.name = freedesktop::repairedUtf8(
        entry ? entry->name : (toplevel.appId.empty() ? toplevel.title : toplevel.appId));
    app.icon = entry ? entry->icon : std::string();
    return app;
}

// One application per app id (a toplevel without one stands alone), in toplevel order.
const std::vector<std::unique_ptr<App>>& applications() {
    lastApplications.clear();
    Session::Use use(Session::instance());
    if (use.live() == nullptr || !use.live()->toplevels->available()) {
        return lastApplications;
    }
    for (const auto& toplevel : use.live()->toplevels->toplevels()) {
        if (!toplevel->described) {
            continue;
        }
        const auto same = std::find_if(
            lastApplications.begin(), lastApplications.end(), [&toplevel](const auto& app) {
                return !toplevel->appId.empty() && app->appId == toplevel->appId;
            });
        App* app = same != lastApplications.end() ? same->get() : nullptr;
        if (app == nullptr) {
            lastApplications.push_back(std::make_unique<App>(describe(*toplevel)));
            app = lastApplications.back().get();
        }
        app->activated = app->activated || toplevel->activated;
    }
    return lastApplications;
}

}  // namespace

const platform::Application* WlrootsWorkspace::frontmostApplication() {
    for (const auto& app : applications()) {
        if (app->activated) {
            return app.get();
        }
    }
    return nullptr;
}

std::vector<const platform::Application*> WlrootsWorkspace::runningApplications() {
    std::vector<const platform::Application*> running;
    for (const auto& app : applications()) {
        running.push_back(app.get());
    }
    return running;
}

std::optional<std::string> WlrootsWorkspace::localizedName(
    const platform::Application* application) {
    return own(application)->name;
}

std::optional<std::string> WlrootsWorkspace::bundleIdentifier(
    const platform::Application* application) {
    return own(application)->bundleId;
}

// Every toplevel belongs to an application with a window: a regular one.
int WlrootsWorkspace::activationPolicy(const platform::Application*) {
    return platform::kRegularActivationPolicy;
}

// The icon is a whole job here (iconPng): the compositor hands no image over to convert.
platform::Image* WlrootsWorkspace::copyIcon(const platform::Application*) {
    return nullptr;
}

void WlrootsWorkspace::releaseImage(platform::Image*) noexcept {}

std::optional<Bytes> WlrootsWorkspace::imageData(const platform::Image*) {
    return std::nullopt;
}

platform::Bitmap* WlrootsWorkspace::createBitmap(const Bytes&) {
    return nullptr;
}

void WlrootsWorkspace::releaseBitmap(platform::Bitmap*) noexcept {}

std::optional<Bytes> WlrootsWorkspace::pngData(const platform::Bitmap*) {
    return std::nullopt;
}

std::optional<Bytes> WlrootsWorkspace::iconPng(const platform::Application* application) {
    const std::string& icon = own(application)->icon;
    const std::optional<std::filesystem::path> file =
        icon.empty() ? std::nullopt : freedesktop::iconFile(icon);
    if (!file) {
        return std::nullopt;
    }
    std::optional<Bytes> bytes = freedesktop::readIconFile(*file);
    if (bytes && common::isCompletePng(*bytes, freedesktop::kLargestIconSide)) {
        return bytes;  // a whole PNG file as it is
    }
    const std::optional<freedesktop::RgbaPixels> pixels = freedesktop::readPngFile(*file);
    if (!pixels) {
        return std::nullopt;
    }
    return common::encodePng(pixels->width, pixels->height, pixels->rgba.data());
}

std::optional<std::string> WlrootsWorkspace::jsonText(const nlohmann::json& value) {
    // The strict handler refuses text that is not UTF-8: the writer's error report.
    try {
        return value.dump();
    } catch (const nlohmann::json::type_error&) {
        return std::nullopt;
    }
}

bool WlrootsWorkspace::writeFileAtomically(const std::string& path, const Bytes& bytes) {
    return common::writeFileAtomically(path, bytes.data(), bytes.size());
}

}  // namespace tovra::wlroots
