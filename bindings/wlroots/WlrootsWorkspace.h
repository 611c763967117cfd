#pragma once
#include "Workspace.h"

namespace tovra::wlroots {

// The applications of the compositor's toplevels (Toplevels.h): one per app id, in the order
// their first windows were mapped; bundle id and name from the desktop entry the app id names
// (the shared freedesktop code), else the app id itself; the frontmost is the activated
// toplevel's. Icons from the desktop entry through the icon theme: the protocol has none.
class WlrootsWorkspace : public platform::Workspace {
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

}  // namespace tovra::wlroots
