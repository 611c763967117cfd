/*
 * Answers the library's questions about desktop applications and their icons, and turns icons into
 * bytes and back. Applications are lent: they sit in a per-thread list that the next look on the
 * same thread empties. Images and bitmaps belong to the caller and go back through their release
 * methods. An icon travels from copyIcon to imageData, whose bytes createBitmap accepts, and on to
 * pngData; iconPng goes from application to PNG in one call.
 */
#include "X11Workspace.h"

#include <cstring>
#include <memory>

#include "AtomicFile.h"
#include "DesktopApplications.h"
#include "Png.h"

namespace tovra::x11 {

using freedesktop::RgbaPixels;
using platform::Bytes;

// The seam's handles as this binding makes them.
struct Application : platform::Application {
    explicit Application(DesktopApplication application) : described(std::move(application)) {}
    DesktopApplication described;
};

struct Image : platform::Image {
    explicit Image(ApplicationIcon found) : icon(std::move(found)) {}
    ApplicationIcon icon;
};

struct Bitmap : platform::Bitmap {
    explicit Bitmap(RgbaPixels image) : pixels(std::move(image)) {}
    RgbaPixels pixels;
};

namespace {

// The applications handed out by this thread's last look at the desktop: they stay valid until
// the library's call returns, and calls on other threads keep their own.
thread_local std::vector<std::unique_ptr<Application>> tLastLook;

// Replaces this thread's list, which ends every pointer handed out by its previous look, and
// returns the first entry or null when there is none. The pointers are also appended to handedOut
// when the caller wants them all.
const Application* kept(std::vector<DesktopApplication> applications,
                        std::vector<const platform::Application*>* handedOut) {
    tLastLook.clear();
    for (DesktopApplication& application : applications) {
        // Each application has its own allocation, so pointers already handed out stay good when
        // the vector grows and moves its elements.
        tLastLook.push_back(std::make_unique<Application>(std::move(application)));
        if (handedOut != nullptr) {
            handedOut->push_back(tLastLook.back().get());
        }
    }
    return tLastLook.empty() ? nullptr : tLastLook.front().get();
}

// The cast is unchecked: the handle must be one that kept() made and that is still in its thread's
// list.
const Application* own(const platform::Application* application) {
    return static_cast<const Application*>(application);
}

// The icon's pixels, read from its theme file when it has one.
std::optional<RgbaPixels> pixelsOf(const ApplicationIcon& icon) {
    return icon.pixels ? rgbaOf(*icon.pixels) : freedesktop::readPngFile(icon.pngFile);
}

// The icon's interchange form: a tag, width and height in this machine's byte order, then the
// RGBA pixels.
constexpr char kImageDataTag[4] = {'T', 'X', 'I', 'D'};
// Four bytes of tag and two four-byte numbers make 12: the width starts at byte 4, the height at 8
// and the pixels at 12.
constexpr std::size_t kImageDataHeader = sizeof kImageDataTag + 8;

}  // namespace

const platform::Application* X11Workspace::frontmostApplication() {
    std::optional<DesktopApplication> active = activeDesktopApplication();
    if (!active) {
        // Finding no active application counts as a look too, so earlier pointers end here just as
        // they do in kept().
        tLastLook.clear();
        return nullptr;
    }
    std::vector<DesktopApplication> one;
    one.push_back(std::move(*active));
    return kept(std::move(one), nullptr);
}

std::vector<const platform::Application*> X11Workspace::runningApplications() {
    std::vector<const platform::Application*> handedOut;
    kept(runningDesktopApplications(), &handedOut);
    return handedOut;
}

std::optional<std::string> X11Workspace::localizedName(const platform::Application* application) {
    return own(application)->described.name;
}

std::optional<std::string> X11Workspace::bundleIdentifier(
    const platform::Application* application) {
    return own(application)->described.bundleId;
}

int X11Workspace::activationPolicy(const platform::Application* application) {
    return own(application)->described.activationPolicy;
}

platform::Image* X11Workspace::copyIcon(const platform::Application* application) {
    std::optional<ApplicationIcon> icon = applicationIcon(own(application)->described);
    if (!icon) {
        return nullptr;
    }
    // Ownership passes to the caller, who gives it back through releaseImage.
    return std::make_unique<Image>(std::move(*icon)).release();
}

void X11Workspace::releaseImage(platform::Image* image) noexcept {
    // Cast back to the type that copyIcon made, so that delete also destroys the icon it holds.
    delete static_cast<Image*>(image);
}

std::optional<Bytes> X11Workspace::imageData(const platform::Image* image) {
    const std::optional<RgbaPixels> read = pixelsOf(static_cast<const Image*>(image)->icon);
    if (!read) {
        return std::nullopt;
    }
    const RgbaPixels& pixels = *read;
    // A 2 by 3 icon has 2 * 3 * 4 = 24 bytes of pixels, so its data is 12 + 24 = 36 bytes long.
    Bytes data(kImageDataHeader + pixels.rgba.size());
    std::memcpy(data.data(), kImageDataTag, sizeof kImageDataTag);
    std::memcpy(data.data() + 4, &pixels.width, 4);
    std::memcpy(data.data() + 8, &pixels.height, 4);
    std::memcpy(data.data() + kImageDataHeader, pixels.rgba.data(), pixels.rgba.size());
    return data;
}

platform::Bitmap* X11Workspace::createBitmap(const Bytes& data) {
    // The length is tested first, so that neither the tag nor the two sizes are read past the end
    // of short data.
    if (data.size() < kImageDataHeader ||
        std::memcmp(data.data(), kImageDataTag, sizeof kImageDataTag) != 0) {
        return nullptr;
    }
    RgbaPixels pixels;
    std::memcpy(&pixels.width, data.data() + 4, 4);
    std::memcpy(&pixels.height, data.data() + 8, 4);
    if (data.size() - kImageDataHeader != std::size_t{pixels.width} * pixels.height * 4) {
        return nullptr;
    }
    pixels.rgba.assign(data.begin() + kImageDataHeader, data.end());
    return std::make_unique<Bitmap>(std::move(pixels)).release();
}

void X11Workspace::releaseBitmap(platform::Bitmap* bitmap) noexcept {
    delete static_cast<Bitmap*>(bitmap);
}

std::optional<Bytes> X11Workspace::pngData(const platform::Bitmap* bitmap) {
    const RgbaPixels& pixels = static_cast<const Bitmap*>(bitmap)->pixels;
    return common::encodePng(pixels.width, pixels.height, pixels.rgba.data());
}

// A theme's PNG file is handed over as it is once checked whole; a file that is not, and the
// pixels of a window, are encoded.
std::optional<Bytes> X11Workspace::iconPng(const platform::Application* application) {
    const std::optional<ApplicationIcon> icon = applicationIcon(own(application)->described);
    if (!icon) {
        return std::nullopt;
    }
    // A window's own pixels win over a theme file; they are encoded straight from ARGB, without
    // the RGBA copy that pixelsOf makes.
    if (const std::optional<WindowIcon>& pixels = icon->pixels) {
        return common::encodeArgbPng(pixels->width, pixels->height, pixels->argb);
    }
    std::optional<Bytes> file = freedesktop::readIconFile(icon->pngFile);
    if (file && common::isCompletePng(*file, freedesktop::kLargestIconSide)) {
        return file;
    }
    // Reached when the file could not be read as it is or did not pass the check; decoding gets
    // its own try, and only when that fails too is there no icon.
    const std::optional<RgbaPixels> pixels = freedesktop::readPngFile(icon->pngFile);
    if (!pixels) {
        return std::nullopt;
    }
    return common::encodePng(pixels->width, pixels->height, pixels->rgba.data());
}

std::optional<std::string> X11Workspace::jsonText(const nlohmann::json& value) {
    // The strict handler refuses text that is not UTF-8: the writer's error report.
    try {
        return value.dump();
    } catch (const nlohmann::json::type_error&) {
        return std::nullopt;
    }
}

bool X11Workspace::writeFileAtomically(const std::string& path, const Bytes& bytes) {
    return common::writeFileAtomically(path, bytes.data(), bytes.size());
}

}  // namespace tovra::x11
