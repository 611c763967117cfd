#pragma once
#include "Workspace.h"

namespace tovra::gnome {

// The applications GNOME Shell lists through org.gnome.Shell.Introspect, with names and icons
// from their desktop entries, and the JSON writer and atomic file writing the inventory hands
// results to.
class GnomeWorkspace : public platform::Workspace {
  public:
    const platform::Application* frontmostApplication() override;
    std::vector<const platform::Application*> runningApplications() override;
    std::optional<std::string> localizedName(const platform::Application* application) override;
    std::optional<std::string> bundleIdentifier(const platform::Application* application) override;
    int activationPolicy(const platform::Application* application) override;
    platform::Image* copyIcon(const platform::Application* application) override;
    void releaseImage(platform::Image* image) noexcept override;
    std::optional<platform::Bytes> imageData(const platform::Image* image) override;
    platform::Bitmap* createBitmap(const platform::Bytes& imageData) override;
    void releaseBitmap(platform::Bitmap* bitmap) noexcept override;
    std::optional<platform::Bytes> pngData(const platform::Bitmap* bitmap) override;
    std::optional<platform::Bytes> iconPng(const platform::Application* application) override;
    std::optional<std::string> jsonText(const nlohmann::json& value) override;
    bool writeFileAtomically(const std::string& path, const platform::Bytes& bytes) override;
};

}  // namespace tovra::gnome
