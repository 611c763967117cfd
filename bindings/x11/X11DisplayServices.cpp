#include "X11DisplayServices.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "Connection.h"
#include "DisplayLayout.h"
#include "Randr.h"

// The handles of the seam, as this binding completes them.
namespace tovra::platform {

struct DisplayMode {
    x11::RandrMode mode;
};

struct ModeList {
    std::vector<DisplayMode> modes;
};

struct Configuration {
    std::vector<x11::LayoutChange> changes;
};

struct DisplayObject {
    xcb_randr_output_t output = 0;
};

}  // namespace tovra::platform

namespace tovra::x11 {

namespace {

using platform::Configuration;
using platform::DisplayMode;
using platform::ModeList;

constexpr int kTableFailure = kLayoutIllegalArgument;

// The field offsets of a mode description that the library reads.
constexpr std::size_t kModeNumberAt = 0;
constexpr std::size_t kWidthAt = 8;
constexpr std::size_t kHeightAt = 12;
constexpr std::size_t kRefreshAt = 190;
constexpr std::size_t kExtraFloatAt = 208;
constexpr float kExtraFloat = 1.0F;

// A request's connection and root window, or nothing when there is no usable server.
struct Server {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
};

std::optional<Server> server() {
    Connection& shared = connection();
    xcb_connection_t* c = shared.get();
    const xcb_window_t root = shared.root();
    if (c == nullptr || root == 0) {
        return std::nullopt;
    }
    return Server{c, root};
}

std::optional<RandrOutput> connectedOutput(xcb_connection_t* c, DisplayId display) {
    if (display == 0) {
        return std::nullopt;
    }
    std::optional<RandrOutput> output = receiveOutput(c, display, requestOutput(c, display));
    if (!output || !output->connected) {
        return std::nullopt;
    }
    return output;
}

// The CRTC that shows a display, or nothing.
std::optional<RandrCrtc> shownCrtc(xcb_connection_t* c, const RandrOutput& output) {
    if (output.crtc == 0) {
        return std::nullopt;
    }
    std::optional<RandrCrtc> crtc = receiveCrtc(c, output.crtc, requestCrtc(c, output.crtc));
    if (!crtc || crtc->mode == 0) {
        return std::nullopt;
    }
    return crtc;
}

// The display's modes, in the output's order, read in one exchange.
std::optional<std::vector<RandrMode>> outputModes(DisplayId display) {
    const std::optional<Server> s = server();
    if (!s || display == 0) {
        return std::nullopt;
    }
    const auto resourcesCookie = requestResources(s->c, s->root);
    const auto outputCookie = requestOutput(s->c, display);
    const Resources resources = receiveResources(s->c, s->root, resourcesCookie);
    const std::optional<RandrOutput> output = receiveOutput(s->c, display, outputCookie);
    if (!output || !output->connected || !resources.valid()) {
        return std::nullopt;
    }
    std::vector<RandrMode> modes;
    for (const xcb_randr_mode_t id : output->modes) {
        if (const std::optional<RandrMode> mode = resources.mode(id)) {
            modes.push_back(*mode);
        }
    }
    return modes;
}

void storeLittleEndian(unsigned char* bytes, std::uint32_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

void describe(const RandrMode& mode, unsigned char* description) {
    std::memset(description, 0, platform::kModeDescriptionLength);
    storeLittleEndian(description + kModeNumberAt, mode.id, 4);
    storeLittleEndian(description + kWidthAt, mode.width, 4);
    storeLittleEndian(description + kHeightAt, mode.height, 4);
    const long refresh = std::lround(mode.refresh);
    storeLittleEndian(description + kRefreshAt,
                      static_cast<std::uint32_t>(std::clamp(refresh, 0L, long{UINT16_MAX})), 2);
    std::uint32_t extra = 0;
    std::memcpy(&extra, &kExtraFloat, sizeof extra);
    storeLittleEndian(description + kExtraFloatAt, extra, 4);
}

}  // namespace

DisplayId X11DisplayServices::mainDisplayId() {
    const std::optional<Server> s = server();
    if (!s) {
        return 0;
    }
    // The primary output, when shown, answers in two exchanges; the other rules need everything.
    const auto primary = waitReply(s->c, xcb_randr_get_output_primary_reply,
                                   xcb_randr_get_output_primary(s->c, s->root));
    if (primary && primary->output != 0) {
        const std::optional<RandrOutput> output = connectedOutput(s->c, primary->output);
        if (output && output->crtc != 0) {
            return primary->output;
        }
    }
    const std::optional<Snapshot> snapshot = readSnapshot(s->c, s->root);
    return snapshot ? snapshot->mainOutput() : 0;
}

std::uint32_t X11DisplayServices::onlineDisplayList(std::uint32_t capacity, DisplayId* displays) {
    const std::optional<Server> s = server();
    if (!s) {
        return 0;
    }
    const Resources resources = receiveResources(s->c, s->root, requestResources(s->c, s->root));
    const std::vector<xcb_randr_output_t> ids = resources.outputs();
    std::vector<xcb_randr_get_output_info_cookie_t> cookies;
    for (const xcb_randr_output_t id : ids) {
        cookies.push_back(requestOutput(s->c, id));
    }
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::optional<RandrOutput> output = receiveOutput(s->c, ids[i], cookies[i]);
        if (output && output->connected) {
            if (count < capacity && displays != nullptr) {
                displays[count] = ids[i];
            }
            ++count;
        }
    }
    return count;
}

double X11DisplayServices::displayRotation(DisplayId display) {
    const std::optional<Server> s = server();
    if (!s) {
        return 0;
    }
    const std::optional<RandrOutput> output = connectedOutput(s->c, display);
    const std::optional<RandrCrtc> crtc = output ? shownCrtc(s->c, *output) : std::nullopt;
    return crtc ? degreesOfRotation(crtc->rotation) : 0;
}

ModeList* X11DisplayServices::copyAllDisplayModes(DisplayId display) {
    std::optional<std::vector<RandrMode>> modes = outputModes(display);
    if (!modes) {
        return nullptr;
    }
    auto list = std::make_unique<ModeList>();
    for (const RandrMode& mode : *modes) {
        list->modes.push_back(DisplayMode{mode});
    }
    return list.release();
}

std::int64_t X11DisplayServices::modeCount(const ModeList* modes) {
    return modes != nullptr ? static_cast<std::int64_t>(modes->modes.size()) : 0;
}

const DisplayMode* X11DisplayServices::modeAt(const ModeList* modes, std::int64_t index) {
    if (modes == nullptr || index < 0 || index >= modeCount(modes)) {
        return nullptr;
    }
    return &modes->modes[static_cast<std::size_t>(index)];
}

void X11DisplayServices::releaseModeList(ModeList* modes) noexcept {
    delete modes;
}

DisplayMode* X11DisplayServices::copyDisplayMode(DisplayId display) {
    const std::optional<Server> s = server();
    if (!s || display == 0) {
        return nullptr;
    }
    const auto resourcesCookie = requestResources(s->c, s->root);
    const auto outputCookie = requestOutput(s->c, display);
    const Resources resources = receiveResources(s->c, s->root, resourcesCookie);
    const std::optional<RandrOutput> output = receiveOutput(s->c, display, outputCookie);
    if (!output || !output->connected) {
        return nullptr;
    }
    const std::optional<RandrCrtc> crtc = shownCrtc(s->c, *output);
    const std::optional<RandrMode> mode = crtc ? resources.mode(crtc->mode) : std::nullopt;
    return mode ? new DisplayMode{*mode} : nullptr;
}

void X11DisplayServices::releaseDisplayMode(DisplayMode* mode) noexcept {
    delete mode;
}

// X has no point scale: points are pixels.
std::uint64_t X11DisplayServices::modePixelWidth(const DisplayMode* mode) {
    return mode != nullptr ? mode->mode.width : 0;
}

std::uint64_t X11DisplayServices::modePixelHeight(const DisplayMode* mode) {
    return mode != nullptr ? mode->mode.height : 0;
}

std::uint64_t X11DisplayServices::modeWidth(const DisplayMode* mode) {
    return modePixelWidth(mode);
}

std::uint64_t X11DisplayServices::modeHeight(const DisplayMode* mode) {
    return modePixelHeight(mode);
}

double X11DisplayServices::modeRefreshRate(const DisplayMode* mode) {
    return mode != nullptr ? mode->mode.refresh : 0;
}

int X11DisplayServices::beginConfiguration(Configuration** config) {
    if (config == nullptr) {
        return kLayoutIllegalArgument;
    }
    *config = nullptr;
    if (!server()) {
        return kLayoutFailure;
    }
    *config = new Configuration;
    return 0;
}

int X11DisplayServices::configureDisplayWithMode(Configuration* config, DisplayId display,
                                                 const DisplayMode* mode) {
    if (config == nullptr || mode == nullptr || display == 0) {
        return kLayoutIllegalArgument;
    }
    config->changes.push_back({LayoutChange::Kind::Mode, display, mode->mode.id, 0, 0});
    return 0;
}

int X11DisplayServices::configureMirrorOfDisplay(Configuration* config, DisplayId display,
                                                 DisplayId master) {
    if (config == nullptr || display == 0) {
        return kLayoutIllegalArgument;
    }
    config->changes.push_back({LayoutChange::Kind::Mirror, display, 0, master, 0});
    return 0;
}

// Changes on X always last for the session only, so the option has nothing to choose.
int X11DisplayServices::completeConfiguration(Configuration* config, int /*option*/) {
    if (config == nullptr) {
        return kLayoutIllegalArgument;
    }
    const std::unique_ptr<Configuration> ended(config);
    return applyLayout(ended->changes);
}

int X11DisplayServices::numberOfDisplayModes(DisplayId display, int* count) {
    const std::optional<Server> s = server();
    if (!s || count == nullptr) {
        return kTableFailure;
    }
    const std::optional<RandrOutput> output = connectedOutput(s->c, display);
    if (!output) {
        return kTableFailure;
    }
    *count = static_cast<int>(output->modes.size());
    return 0;
}

int X11DisplayServices::displayModeDescription(DisplayId display, int index,
                                               unsigned char* description, int length) {
    if (description == nullptr || length < platform::kModeDescriptionLength || index < 0) {
        return kTableFailure;
    }
    const std::optional<std::vector<RandrMode>> modes = outputModes(display);
    if (!modes || static_cast<std::size_t>(index) >= modes->size()) {
        return kTableFailure;
    }
    describe((*modes)[static_cast<std::size_t>(index)], description);
    return 0;
}

int X11DisplayServices::currentDisplayMode(DisplayId display, int* index) {
    const std::optional<Server> s = server();
    if (!s || index == nullptr) {
        return kTableFailure;
    }
    const std::optional<RandrOutput> output = connectedOutput(s->c, display);
    const std::optional<RandrCrtc> crtc = output ? shownCrtc(s->c, *output) : std::nullopt;
    if (!crtc) {
        return kTableFailure;
    }
    const auto found = std::find(output->modes.begin(), output->modes.end(), crtc->mode);
    if (found == output->modes.end()) {
        return kTableFailure;
    }
    *index = static_cast<int>(found - output->modes.begin());
    return 0;
}

int X11DisplayServices::configureDisplayMode(Configuration* config, DisplayId display,
                                             int modeNumber) {
    if (config == nullptr || display == 0 || modeNumber <= 0) {
        return kLayoutIllegalArgument;
    }
    config->changes.push_back(
        {LayoutChange::Kind::Mode, display, static_cast<xcb_randr_mode_t>(modeNumber), 0, 0});
    return 0;
}

platform::DisplayObject* X11DisplayServices::createDisplayObject(DisplayId display) {
    const std::optional<Server> s = server();
    if (!s || !connectedOutput(s->c, display)) {
        return nullptr;
    }
    return new platform::DisplayObject{display};
}

void X11DisplayServices::setOrientation(platform::DisplayObject* object, int degrees) {
    const std::optional<std::uint16_t> rotation = rotationOfDegrees(degrees);
    if (object == nullptr || !rotation) {
        return;  // nothing to request
    }
    applyLayout({{LayoutChange::Kind::Rotation, object->output, 0, 0, *rotation}});
}

void X11DisplayServices::releaseDisplayObject(platform::DisplayObject* object) noexcept {
    delete object;
}

}  // namespace tovra::x11
