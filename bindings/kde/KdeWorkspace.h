#pragma once
#include "Workspace.h"

namespace tovra::kde {

// The JSON writer and atomic file writing the inventory hands its results to. The applications
// themselves are not listed on Plasma yet: the platform reports them unavailable, so the
// inventory's queries are never asked here.
class KdeWorkspace : public platform::Workspace {
  public:
    const platform::Application* frontmostApplication() override { return nullptr; }
    std::vector<const platform::Application*> runningApplications() override { return {}; }
    std::optional<std::string> localizedName(const platform::Application*) override {
        return std::nullopt;
    }
    std::optional<std::string> bundleIdentifier(const platform::Application*) override {
        return std::nullopt;
    }
    int activationPolicy(const platform::Application*) override { return 1; }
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
    std::optional<std::string> jsonText(const nlohmann::json& value) override;
    bool writeFileAtomically(const std::string& path, const platform::Bytes& bytes) override;
};

}  // namespace tovra::kde
