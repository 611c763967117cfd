#pragma once
#include "Workspace.h"

namespace tovra::kde {

// The applications of a Plasma session: the windows KWin manages (KWinWindows.h), one
// application per process, named from the desktop entries; icons from the entries' theme icons.
class KdeWorkspace : public platform::Workspace {
  public:
    const platform::Application* frontmostApplication() override;
    std::vector<const platform::Application*> runningApplications() override;
    std::optional<std::string> localizedName(const platform::Application* application) override;
    std::optional<std::string> bundleIdentifier(const platform::Application* application) override;
    int activationPolicy(const platform::Application* application) override;
    // The icon is a PNG file of the theme, handed over whole (iconPng); the steps of the
    // pipeline are never asked for.
    platform::Image* copyIcon(const platform::Application*) override { return nullptr; }
    void releaseImage(platform::Image*) noexcept override {}
    std::optional<platform::Bytes> imageData(const platform::Image*) override {
        return std::nullopt;
    }
    platform::Bitmap* createBitmap(const platform::Bytes&) override { return nullptr; }
    void releaseBitmap(platform::Bitmap*) noexcept override {}
    std::optional<platform::Bytes> pngData(const platform::Bitmap*) override {
        return std::nullopt;
    }
    std::optional<platform::Bytes> iconPng(const platform::Application* application) override;
    std::optional<std::string> jsonText(const nlohmann::json& value) override;
    bool writeFileAtomically(const std::string& path, const platform::Bytes& bytes) override;
};

}  // namespace tovra::kde
