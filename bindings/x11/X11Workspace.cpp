/*
 * Answers questions about the desktop's applications from snapshots, and carries icons through a
 * tagged byte form to PNG. Each look at the desktop replaces a list kept per thread, and the
 * application pointers handed out lead into that list, so the next look on the same thread ends
 * their life. An icon passes from copyIcon through imageData and createBitmap to pngData. Images
 * and bitmaps belong to the caller, who gives each back to its matching release method.
 */
#include "X11Workspace.h"

#include <cstring>
#include <memory>

#include "AtomicFile.h"
#include "DesktopApplications.h"
#include "Png.h"

namespace tovra::platform {

struct Application {
    x11::DesktopApplication described;
};

struct Image {
    x11::RgbaPixels pixels;
};

struct Bitmap {
    x11::RgbaPixels pixels;
};

}  // namespace tovra::platform

namespace tovra::x11 {

using platform::Application;
using platform::Bitmap;
using platform::Bytes;
using platform::Image;

namespace {

// The applications handed out by this thread's last look at the desktop: they stay valid until
// the library's call returns, and calls on other threads keep their own.
thread_local std::vector<std::unique_ptr<Application>> tLastLook;

const Application* kept(std::vector<DesktopApplication> applications,
                        std::vector<const Application*>* handedOut) {
    tLastLook.clear();
    for (DesktopApplication& application : applications) {
        // Every application gets an allocation of its own, so its address holds while the vector
        // grows; pointers to elements stored in the vector itself would dangle after a
        // reallocation.
        tLastLook.push_back(std::make_unique<Application>(Application{std::move(application)}));
        if (handedOut != nullptr) {
            handedOut->push_back(tLastLook.back().get());
        }
    }
    return tLastLook.empty() ? nullptr : tLastLook.front().get();
}

// The icon's interchange form: a tag, width and height in this machine's byte order, then the
// RGBA pixels.
constexpr char kImageDataTag[4] = {'T', 'X', 'I', 'D'};
// 4 + 8 = 12 bytes: the tag at 0, the width at 4, the height at 8 and the pixels from 12 on. An
// icon of 2 by 3 pixels thus takes 12 + 24 = 36 bytes.
constexpr std::size_t kImageDataHeader = sizeof kImageDataTag + 8;

}  // namespace

const Application* X11Workspace::frontmostApplication() {
    std::optional<DesktopApplication> active = activeDesktopApplication();
    if (!active) {
        // Finding no active application counts as a look too: the pointers from the one before end
        // here, as they would in kept.
        tLastLook.clear();
        return nullptr;
    }
    std::vector<DesktopApplication> one;
    one.push_back(std::move(*active));
    return kept(std::move(one), nullptr);
}

std::vector<const Application*> X11Workspace::runningApplications() {
    std::vector<const Application*> handedOut;
    // The returned first application is not needed here; the pointers arrive through handedOut, in
    // the order of the list, which stays empty when nothing runs.
    kept(runningDesktopApplications(), &handedOut);
    return handedOut;
}

std::optional<std::string> X11Workspace::localizedName(const Application* application) {
    // The pointer is read directly, so it must not be null and must come from its thread's latest
    // look.
    return application->described.name;
}

std::optional<std::string> X11Workspace::bundleIdentifier(const Application* application) {
    return application->described.bundleId;
}

int X11Workspace::activationPolicy(const Application* application) {
    return application->described.activationPolicy;
}

Image* X11Workspace::copyIcon(const Application* application) {
    std::optional<RgbaPixels> icon = applicationIcon(application->described);
    if (!icon) {
        return nullptr;
    }
    return std::make_unique<Image>(Image{std::move(*icon)}).release();
}

void X11Workspace::releaseImage(Image* image) noexcept {
    delete image;
}

std::optional<Bytes> X11Workspace::imageData(const Image* image) {
    const RgbaPixels& pixels = image->pixels;
    Bytes data(kImageDataHeader + pixels.rgba.size());
    std::memcpy(data.data(), kImageDataTag, sizeof kImageDataTag);
    std::memcpy(data.data() + 4, &pixels.width, 4);
    std::memcpy(data.data() + 8, &pixels.height, 4);
    std::memcpy(data.data() + kImageDataHeader, pixels.rgba.data(), pixels.rgba.size());
    return data;
}

Bitmap* X11Workspace::createBitmap(const Bytes& data) {
    // The size is tested first, so the tag and the dimensions are read only from data that holds a
    // whole header.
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
    return std::make_unique<Bitmap>(Bitmap{std::move(pixels)}).release();
}

void X11Workspace::releaseBitmap(Bitmap* bitmap) noexcept {
    delete bitmap;
}

std::optional<Bytes> X11Workspace::pngData(const Bitmap* bitmap) {
    return common::encodePng(bitmap->pixels.width, bitmap->pixels.height,
                             bitmap->pixels.rgba.data());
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
