#include "AtomicFile.h"
#include "WlrootsWorkspace.h"

namespace tovra::wlroots {

const platform::Application* WlrootsWorkspace::frontmostApplication() {
    return nullptr;
}

std::vector<const platform::Application*> WlrootsWorkspace::runningApplications() {
    return {};
}

std::optional<std::string> WlrootsWorkspace::localizedName(const platform::Application*) {
    return std::nullopt;
}

std::optional<std::string> WlrootsWorkspace::bundleIdentifier(const platform::Application*) {
    return std::nullopt;
}

int WlrootsWorkspace::activationPolicy(const platform::Application*) {
    return platform::kRegularActivationPolicy;
}

platform::Image* WlrootsWorkspace::copyIcon(const platform::Application*) {
    return nullptr;
}

void WlrootsWorkspace::releaseImage(platform::Image*) noexcept {}

std::optional<platform::Bytes> WlrootsWorkspace::imageData(const platform::Image*) {
    return std::nullopt;
}

platform::Bitmap* WlrootsWorkspace::createBitmap(const platform::Bytes&) {
    return nullptr;
}

void WlrootsWorkspace::releaseBitmap(platform::Bitmap*) noexcept {}

std::optional<platform::Bytes> WlrootsWorkspace::pngData(const platform::Bitmap*) {
    return std::nullopt;
}

std::optional<std::string> WlrootsWorkspace::jsonText(const nlohmann::json& value) {
    // The strict handler refuses text that is not UTF-8: the writer's error report.
    try {
        return value.dump();
    } catch (const nlohmann::json::type_error&) {
        return std::nullopt;
    }
}

bool WlrootsWorkspace::writeFileAtomically(const std::string& path, const platform::Bytes& bytes) {
    return common::writeFileAtomically(path, bytes.data(), bytes.size());
}

}  // namespace tovra::wlroots
