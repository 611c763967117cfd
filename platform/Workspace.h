#pragma once
// The workspace as the application inventory sees it: the running applications, the steps that
// turn an application's icon into PNG bytes, and the platform's JSON writer and file writing that
// the inventory hands its results to. Every step that can yield nothing says so in its type.
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tovra::platform {

// Empty bases that each binding derives from in its own namespace (see DisplayServices.h).
struct Application {};  // a running application, owned by the workspace
struct Image {};        // an application's icon, owned by whoever copied it
struct Bitmap {};       // a bitmap image made from image data, owned by whoever created it

using Bytes = std::vector<std::uint8_t>;

// The activation policy of an ordinary application with a presence in the Dock.
inline constexpr int kRegularActivationPolicy = 0;

class Workspace {
  public:
    virtual ~Workspace() = default;

    // Applications stay valid until the library's call returns to the host.
    virtual const Application* frontmostApplication() = 0;              // null when there is none
    virtual std::vector<const Application*> runningApplications() = 0;  // the workspace's order
    // Text as the platform holds it: UTF-8 by intent, but nothing guarantees it is valid.
    virtual std::optional<std::string> localizedName(const Application* application) = 0;
    virtual std::optional<std::string> bundleIdentifier(const Application* application) = 0;
    virtual int activationPolicy(const Application* application) = 0;

    // The icon pipeline. Releases take only what the matching copy or creation gave.
    virtual Image* copyIcon(const Application* application) = 0;  // null: no icon
    virtual void releaseImage(Image* image) noexcept = 0;
    // The icon's image data in the platform's interchange format (TIFF on a Mac).
    virtual std::optional<Bytes> imageData(const Image* image) = 0;
    // A bitmap of the first image in the data; null when the data holds none.
    virtual Bitmap* createBitmap(const Bytes& imageData) = 0;
    virtual void releaseBitmap(Bitmap* bitmap) noexcept = 0;
    virtual std::optional<Bytes> pngData(const Bitmap* bitmap) = 0;

    // The whole icon as the bytes of a PNG file; none when the application has no icon or a
    // step of the pipeline above gives nothing. The default runs that pipeline; a desktop whose
    // icon already is a complete PNG may hand it over as it is, once checked.
    virtual std::optional<Bytes> iconPng(const Application* application) {
        const auto releaseImage = [this](Image* image) { this->releaseImage(image); };
        const std::unique_ptr<Image, decltype(releaseImage)> icon(copyIcon(application),
                                                                  releaseImage);
        if (!icon) {
            return std::nullopt;
        }
        const std::optional<Bytes> data = imageData(icon.get());
        if (!data) {
            return std::nullopt;
        }
        const auto releaseBitmap = [this](Bitmap* bitmap) { this->releaseBitmap(bitmap); };
        const std::unique_ptr<Bitmap, decltype(releaseBitmap)> bitmap(createBitmap(*data),
                                                                      releaseBitmap);
        if (!bitmap) {
            return std::nullopt;
        }
        return pngData(bitmap.get());
    }

    // Compact JSON as UTF-8 text; nothing when the writer reports an error, as it does for text
    // that is not valid UTF-8.
    virtual std::optional<std::string> jsonText(const nlohmann::json& value) = 0;

    // Writes the whole of bytes to path atomically: afterwards path holds either what it held
    // before or all of bytes. True when the new file is in place.
    virtual bool writeFileAtomically(const std::string& path, const Bytes& bytes) = 0;
};

}  // namespace tovra::platform
