#include <algorithm>

#include "Session.h"
#include "WlrootsScreens.h"

namespace tovra::wlroots {

std::vector<std::optional<platform::Frame>> WlrootsScreens::screens() {
    std::vector<DisplayView> views = Session::Use(Session::instance()).displays();
    std::erase_if(views, [](const DisplayView& view) { return !view.online || !view.hasFrame; });
    // The main display as the display services choose it: the one at the origin, else the first.
    const auto main = std::find_if(views.begin(), views.end(), [](const DisplayView& view) {
        return view.frame.x == 0 && view.frame.y == 0;
    });
    if (main != views.end()) {
        std::rotate(views.begin(), main, main + 1);
    }
    std::vector<std::optional<platform::Frame>> frames;
    for (const DisplayView& view : views) {
        frames.emplace_back(view.frame);
    }
    return frames;
}

}  // namespace tovra::wlroots
