// tovra displays: everything the display queries tell, as a table or as JSON.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "TovraAppKit/TovraAppKit.h"
#include "Verbs.h"

namespace tovra::host {

namespace {

using nlohmann::json;

// The public interface lists no displays: besides the main one, identifiers up to this are probed
// for a mode list, and those within this of the main display's (an X server's displays are its
// RandR outputs, whose neighbouring XIDs are often well above it). Screens beyond the displays
// found are pointed out.
constexpr DisplayId kProbedSpan = 1024;

bool isDisplay(DisplayId id) {
    ModeList modes = GetAllDisplayModes(id);
    if (modes == nullptr) {
        return false;
    }
    ReleaseModes(modes);
    return true;
}

std::vector<DisplayId> knownDisplays() {
    std::vector<DisplayId> displays;
    const DisplayId main = GetMainDisplayID();
    if (main != 0) {
        displays.push_back(main);
    }
    const auto probe = [&](std::uint64_t first, std::uint64_t last) {
        for (std::uint64_t id = first; id <= last; ++id) {
            if (id != main && isDisplay(static_cast<DisplayId>(id))) {
                displays.push_back(static_cast<DisplayId>(id));
            }
        }
    };
    const std::uint64_t span = kProbedSpan;
    probe(1, span);
    probe(std::max(span + 1, main > span ? main - span : 1),
          std::min<std::uint64_t>(std::uint64_t{main} + span, UINT32_MAX));
    return displays;
}

json resolutionJson(const Resolution& resolution) {
    return {{"width", resolution.width},
            {"height", resolution.height},
            {"refresh_rate", resolution.refreshRate}};
}

json describeDisplay(DisplayId display, DisplayId main) {
    json modes = json::array();
    if (ModeList list = GetAllDisplayModes(display)) {
        const std::unique_ptr<TovraModeList, void (*)(ModeList)> owner(list, ReleaseModes);
        const ModeCount count = GetModesCount(list);
        for (ModeCount i = 0; i < count; ++i) {
            modes.push_back(
                resolutionJson(GetDisplayResolutionFromMode(list, static_cast<int>(i))));
        }
    }
    const DisplaySize largest = GetMaxSupportedResolution(display);
    return {{"id", display},
            {"main", display == main},
            {"resolution", resolutionJson(GetDisplayResolution(display))},
            {"rotation", GetDisplayRotation(display)},
            {"largest_size", {{"width", largest.width}, {"height", largest.height}}},
            {"modes", modes}};
}

json describeScreens() {
    ScreenRect* rects = nullptr;
    const int count = GetScreenRects(&rects);
    const std::unique_ptr<ScreenRect, FreeDeleter> owner(rects);
    json screens = json::array();
    for (int i = 0; i < count; ++i) {
        screens.push_back({{"x", rects[i].x},
                           {"y", rects[i].y},
                           {"width", rects[i].width},
                           {"height", rects[i].height}});
    }
    return screens;
}

json describeDesktop() {
    const DisplayId main = GetMainDisplayID();
    json displays = json::array();
    for (DisplayId display : knownDisplays()) {
        displays.push_back(describeDisplay(display, main));
    }
    return {{"displays", displays}, {"screens", describeScreens()}};
}

std::string resolutionText(const json& resolution) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0fx%.0f @ %.2f Hz", resolution["width"].get<double>(),
                  resolution["height"].get<double>(), resolution["refresh_rate"].get<double>());
    return text;
}

void printTable(const json& desktop) {
    for (const json& display : desktop["displays"]) {
        std::printf("display %u%s\n", display["id"].get<unsigned>(),
                    display["main"].get<bool>() ? " (main)" : "");
        std::printf("  resolution    %s\n", resolutionText(display["resolution"]).c_str());
        std::printf("  rotation      %d degrees\n", display["rotation"].get<int>());
        std::printf("  largest size  %.0fx%.0f points\n",
                    display["largest_size"]["width"].get<double>(),
                    display["largest_size"]["height"].get<double>());
        std::printf("  modes         %zu\n", display["modes"].size());
        int index = 0;
        for (const json& mode : display["modes"]) {
            std::printf("    %3d  %s\n", index++, resolutionText(mode).c_str());
        }
    }
    std::printf("screens\n");
    if (desktop["screens"].size() > desktop["displays"].size()) {
        std::printf(
            "  (more screens than displays found: some display's identifier is neither up to %u"
            " nor within %u of the main one's)\n",
            kProbedSpan, kProbedSpan);
    }
    int index = 0;
    for (const json& screen : desktop["screens"]) {
        std::printf("  %d  origin (%.0f, %.0f)  size %.0fx%.0f\n", index++,
                    screen["x"].get<double>(), screen["y"].get<double>(),
                    screen["width"].get<double>(), screen["height"].get<double>());
    }
}

int runDisplays(const std::vector<std::string>& arguments) {
    expectArguments(arguments, {"--json"}, 0);
    const bool asJson = !arguments.empty();
    if (asJson && arguments[0] != "--json") {
        throw UsageError("unexpected argument '" + arguments[0] + "' (only --json)");
    }
    const json desktop = describeDesktop();
    // Nothing at all to show is the desktop failing (no X server, say), as it is for xrandr.
    if (desktop["displays"].empty() && desktop["screens"].empty()) {
        throw Failure("no display and no screen found (is the desktop reachable?)");
    }
    if (asJson) {
        std::printf("%s\n", desktop.dump(2).c_str());
    } else {
        printTable(desktop);
    }
    return 0;
}

}  // namespace

std::vector<Verb> displayVerbs() {
    return {
        {"displays", "[--json]",
         "the displays (identifiers up to 1024 and near the main one): modes, rotation, screens",
         runDisplays,
         "Each display with its resolution, rotation, largest size and modes, then the screens'\n"
         "frames; --json gives the same as one JSON object.\n"},
    };
}

}  // namespace tovra::host
