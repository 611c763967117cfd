#pragma once
// The virtual desktop's applications family: its state and its scenario section.
#include <array>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Workspace.h"

namespace tovra::virtualdesktop {

// 8-bit RGBA, not premultiplied, rows top to bottom.
struct Pixels {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// An icon as a scenario gives it: a size and the colours (0xRRGGBBAA) of horizontal bands of
// equal height, top to bottom; one colour fills the icon.
struct IconPicture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint32_t> colors;
};

Pixels drawIcon(const IconPicture& picture);

}  // namespace tovra::virtualdesktop

namespace tovra::virtualdesktop {

// The seam's handles as this desktop makes them.

struct Application : platform::Application {
    std::optional<std::string> name;  // any bytes: a scenario can give text that is not UTF-8
    std::optional<std::string> bundleId;
    int policy = platform::kRegularActivationPolicy;
    std::optional<IconPicture> icon;
    // Drawn once from icon and never changed, so that the icon's copies share it.
    std::shared_ptr<const Pixels> iconPixels;
};

struct Image : platform::Image {
    std::shared_ptr<const Pixels> pixels;  // the application's, not a copy
};

struct Bitmap : platform::Bitmap {
    Pixels pixels;
};

}  // namespace tovra::virtualdesktop

namespace tovra::virtualdesktop {

// The steps of the icon pipeline, in order (TovraVDIconStep).
inline constexpr std::size_t kIconSteps = 4;

struct ApplicationsState {
    std::vector<Application> running;  // the workspace's order
    int frontmost = -1;                // index into running, -1: none

    // Switches of the control API.
    std::array<bool, kIconSteps> stepYieldsNothing{};
    bool jsonWriterFails = false;

    // What the library did: icons and bitmaps alive until released, releases of anything else,
    // calls of the file write.
    std::unordered_map<const void*, std::unique_ptr<Image>> liveImages;
    std::unordered_map<const void*, std::unique_ptr<Bitmap>> liveBitmaps;
    int strayReleases = 0;
    int fileWrites = 0;

    // The storage of a released bitmap, kept for the next one: its pages are already mapped,
    // where a fresh allocation for a large icon costs milliseconds of page faults.
    std::vector<std::uint8_t> spareBitmapStorage;
};

class VirtualWorkspace : public platform::Workspace {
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
    std::optional<std::string> jsonText(const nlohmann::json& value) override;
    bool writeFileAtomically(const std::string& path, const platform::Bytes& bytes) override;
};

// The "applications" member: replaces the running applications and the frontmost one, keeps
// switches and records. Throws std::exception with a readable reason.
void loadApplicationList(ApplicationsState& state, const nlohmann::json& applications);

void loadApplications(ApplicationsState& state, const nlohmann::json& scenario);
void describeApplications(const ApplicationsState& state, nlohmann::json& scenario);

}  // namespace tovra::virtualdesktop
