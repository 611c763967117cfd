/*
 * Turns the cached display snapshot into a list of screen frames, the main output's first and the
 * others in the server's output order, with equal frames listed once.
 */
#include "X11Screens.h"

#include <algorithm>

#include "DisplayCache.h"

namespace tovra::x11 {

std::vector<std::optional<platform::Frame>> X11Screens::screens() {
    const std::shared_ptr<const Snapshot> snapshot = displayCache().current();
    if (!snapshot) {
        return {};
    }
    std::vector<std::optional<platform::Frame>> frames;
    const auto add = [&frames](const RandrCrtc& crtc) {
        const platform::Frame frame{static_cast<double>(crtc.x), static_cast<double>(crtc.y),
                                    static_cast<double>(crtc.width),
                                    static_cast<double>(crtc.height)};
        // Mirrored outputs, say two CRTCs of 1920x1080 at (0, 0), give one frame. The main CRTC,
        // met again in the loop below, is dropped here too. Every entry holds a value, so f needs
        // no check.
        const bool seen = std::any_of(frames.begin(), frames.end(), [&frame](const auto& f) {
            return f->x == frame.x && f->y == frame.y && f->width == frame.width &&
                   f->height == frame.height;
        });
        if (!seen) {
            frames.emplace_back(frame);
        }
    };
    if (const RandrCrtc* main = snapshot->crtcOf(snapshot->mainOutput())) {
        add(*main);
    }
    for (const RandrOutput& output : snapshot->outputs) {
        if (const RandrCrtc* crtc = snapshot->crtcOf(output.id)) {
            add(*crtc);
        }
    }
    return frames;
}

}  // namespace tovra::x11
