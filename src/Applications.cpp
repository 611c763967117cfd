// The application inventory: the frontmost and the regular running applications as JSON text,
// and a running application's icon saved as a PNG file.
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "Diagnostics.h"
#include "Guard.h"
#include "Messages.h"
#include "Owned.h"
#include "ReturnedText.h"
#include "TovraAppKit/TovraAppKit.h"
#include "Utf8.h"

namespace {

using tovra::platform::Application;
using tovra::platform::Bytes;
using tovra::platform::Workspace;

// The answer when there is nothing to describe: a constant, valid for ever.
constexpr char kNoApplication[] = "{}";
constexpr char kNoApplications[] = "[]";

Workspace& workspace() {
    return tovra::platform::currentPlatform().workspace();
}

// Each inner pair starts with a string, so nlohmann::json builds an object and not an array. Its
// default object type sorts the keys, so BundleId comes before Name whatever the order here.
nlohmann::json applicationObject(const std::string& name, const std::string& bundleId) {
    return {{"Name", name}, {"BundleId", bundleId}};
}

// The first in the workspace's order, whatever its activation policy.
const Application* firstWithBundleIdentifier(Workspace& workspace, const std::string& bundleId) {
    for (const Application* application : workspace.runningApplications()) {
        // The left side is an optional, and one without a value never equals a string. An
        // application with no identifier is therefore passed over, even when the caller asks for
        // an empty one.
        if (workspace.bundleIdentifier(application) == bundleId) {
            return application;
        }
    }
    return nullptr;
}

// Each step depends on the one before, and the first to yield nothing ends the call with false.
// Writing comes last, so path is untouched unless a complete PNG is in hand.
bool saveIcon(const char* bundleIdText, const char* pathText) {
    if (bundleIdText == nullptr || pathText == nullptr) {
        return false;
    }
    const std::string bundleId(bundleIdText);
    const std::string path(pathText);
    // Checked before the feature query, so malformed arguments fail without a log line.
    if (!tovra::platform::isValidUtf8(bundleId) || !tovra::platform::isValidUtf8(path)) {
        return false;
    }
    if (tovra::unavailableLogged(tovra::platform::Feature::Applications)) {
        return false;
    }
    Workspace& ws = workspace();
    const Application* application = firstWithBundleIdentifier(ws, bundleId);
    if (application == nullptr) {
        return false;
    }
    const std::optional<Bytes> png = ws.iconPng(application);
    if (!png) {
        return false;
    }
    return ws.writeFileAtomically(path, *png);
}

}  // namespace

extern "C" {

// Gives "{}" when the feature is lacking, when no application is frontmost or when the JSON writer
// fails, so the host gets an object in each of these cases.
const char* GetActiveApp(void) {
    if (tovra::unavailableLogged(tovra::platform::Feature::Applications)) {
        return kNoApplication;
    }
    Workspace& ws = workspace();
    const Application* application = ws.frontmostApplication();
    if (application == nullptr) {
        return kNoApplication;
    }
    // A missing name or identifier becomes an empty string and the application is still reported,
    // whereas GetRunningAppsList leaves such an application out.
    const std::string name = ws.localizedName(application).value_or("");
    const std::string bundleId = ws.bundleIdentifier(application).value_or("");
    tovra::logLine(tovra::messages::kActiveAppName, name);
    const std::optional<std::string> text = ws.jsonText(applicationObject(name, bundleId));
    if (!text) {
        return kNoApplication;
    }
    // Separate for each thread and from the one in GetRunningAppsList, so neither function
    // overwrites the other's text.
    thread_local tovra::ReturnedText returned;
    return returned.keep(*text);
}

const char* GetRunningAppsList(void) {
    if (tovra::unavailableLogged(tovra::platform::Feature::Applications)) {
        return kNoApplications;
    }
    Workspace& ws = workspace();
    // Made an array explicitly, because a default json value is null and an empty inventory would
    // then not read as a list.
    nlohmann::json list = nlohmann::json::array();
    for (const Application* application : ws.runningApplications()) {
        if (ws.activationPolicy(application) != tovra::platform::kRegularActivationPolicy) {
            continue;
        }
        const std::optional<std::string> name = ws.localizedName(application);
        const std::optional<std::string> bundleId = ws.bundleIdentifier(application);
        if (!name || !bundleId) {
            continue;
        }
        // The writer refuses text that is not UTF-8, and would refuse the whole list for it;
        // only this application is left out.
        if (!tovra::platform::isValidUtf8(*name) || !tovra::platform::isValidUtf8(*bundleId)) {
            continue;
        }
        list.push_back(applicationObject(*name, *bundleId));
    }
    const std::optional<std::string> text = ws.jsonText(list);
    // Null marks a writer failure, distinct from the "[]" given when the desktop cannot list
    // applications.
    if (!text) {
        return nullptr;
    }
    thread_local tovra::ReturnedText returned;
    return returned.keep(*text);
}

// The platform calls in saveIcon may throw, and a PlatformException becomes the same false as an
// ordinary failure.
bool SaveAppIconById(const char* bundleId, const char* path) {
    return tovra::guarded([&] { return saveIcon(bundleId, path); },
                          [](const tovra::platform::PlatformException&) { return false; });
}

}  // extern "C"
