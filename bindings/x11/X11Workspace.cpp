#include "X11Workspace.h"

#include "AtomicFile.h"
#include "X11Unoffered.h"

namespace tovra::x11 {

using platform::Application;

const Application* X11Workspace::frontmostApplication() {
    logNotOffered("applications");
    return nullptr;
}

std::vector<const Application*> X11Workspace::runningApplications() {
    logNotOffered("applications");
    return {};
}

// There are no applications, so the steps below are never reached with one.
std::optional<std::string> X11Workspace::localizedName(const Application*) {
    return std::nullopt;
}

std::optional<std::string> X11Workspace::bundleIdentifier(const Application*) {
    return std::nullopt;
}

int X11Workspace::activationPolicy(const Application*) {
    return platform::kRegularActivationPolicy;
}

platform::Image* X11Workspace::copyIcon(const Application*) {
    return nullptr;
}

void X11Workspace::releaseImage(platform::Image*) noexcept {}

std::optional<platform::Bytes> X11Workspace::imageData(const platform::Image*) {
    return std::nullopt;
}

platform::Bitmap* X11Workspace::createBitmap(const platform::Bytes&) {
    return nullptr;
}

void X11Workspace::releaseBitmap(platform::Bitmap*) noexcept {}

std::optional<platform::Bytes> X11Workspace::pngData(const platform::Bitmap*) {
    return std::nullopt;
}

std::optional<std::string> X11Workspace::jsonText(const nlohmann::json& value) {
    // The strict handler refuses text that is not UTF-8: the writer's error report.
    try {
        return value.dump();
    } catch (const nlohmann::json::type_error&) {
        return std::nullopt;
    }
}

bool X11Workspace::writeFileAtomically(const std::string& path, const platform::Bytes& bytes) {
    return common::writeFileAtomically(path, bytes.data(), bytes.size());
}

}  // namespace tovra::x11
