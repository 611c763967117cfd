#include "AtomicFile.h"
#include "GnomeWorkspace.h"

namespace tovra::gnome {

const platform::Application* GnomeWorkspace::frontmostApplication() {
    return nullptr;
}

std::vector<const platform::Application*> GnomeWorkspace::runningApplications() {
    return {};
}

std::optional<std::string> GnomeWorkspace::localizedName(const platform::Application*) {
    return std::nullopt;
}

std::optional<std::string> GnomeWorkspace::bundleIdentifier(const platform::Application*) {
    return std::nullopt;
}

int GnomeWorkspace::activationPolicy(const platform::Application*) {
    return platform::kRegularActivationPolicy;
}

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

std::optional<platform::Bytes> GnomeWorkspace::iconPng(const platform::Application*) {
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
