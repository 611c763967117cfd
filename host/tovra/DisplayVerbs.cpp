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
#include "TovraAppKit/TovraDesktop.h"
#include "Verbs.h"

namespace tovra::host {

namespace {

using nlohmann::json;

// The online displays, main one first, as the companion library lists them.
std::vector<DisplayId> knownDisplays() {
    std::vector<DisplayId> displays(TovraDesktop_OnlineDisplays(nullptr, 0));
    displays.resize(std::min<std::size_t>(
        TovraDesktop_OnlineDisplays(displays.data(), static_cast<std::uint32_t>(displays.size())),
        displays.size()));
    std::stable_partition(displays.begin(), displays.end(),
                          [](DisplayId id) { return TovraDesktop_IsMainDisplay(id); });
    return displays;
}

json frameJson(DisplayId display) {
    TovraDesktopFrame frame{};
    if (!TovraDesktop_DisplayFrame(display, &frame)) {
        return nullptr;
    }
    return {{"x", frame.x}, {"y", frame.y}, {"width", frame.width}, {"height", frame.height}};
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
    const char* name = TovraDesktop_DisplayName(display);
    return {{"id", display},
            {"name", name != nullptr ? json(name) : json(nullptr)},
            {"main", display == main},
            {"frame", frameJson(display)},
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
    return {{"desktop", TovraDesktop_Name()},
            {"displays", displays},
            {"screens", describeScreens()}};
}

std::string resolutionText(const json& resolution) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0fx%.0f @ %.2f Hz", resolution["width"].get<double>(),
                  resolution["height"].get<double>(), resolution["refresh_rate"].get<double>());
    return text;
}

void printTable(const json& desktop) {
    for (const json& display : desktop["displays"]) {
        const std::string name =
            display["name"].is_string() ? " " + display["name"].get<std::string>() : "";
        std::printf("display %u%s%s\n", display["id"].get<unsigned>(), name.c_str(),
                    display["main"].get<bool>() ? " (main)" : "");
        if (const json& frame = display["frame"]; frame.is_object()) {
            std::printf("  frame         %.0fx%.0f at (%.0f, %.0f)\n", frame["width"].get<double>(),
                        frame["height"].get<double>(), frame["x"].get<double>(),
                        frame["y"].get<double>());
        }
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
    int index = 0;
    for (const json& screen : desktop["screens"]) {
        std::printf("  %d  origin (%.0f, %.0f)  size %.0fx%.0f\n", index++,
                    screen["x"].get<double>(), screen["y"].get<double>(),
                    screen["width"].get<double>(), screen["height"].get<double>());
    }
}

int runDesktop(const std::vector<std::string>& arguments) {
    expectArguments(arguments, {}, 0);
    std::printf("%s: %s\n", TovraDesktop_Name(), TovraDesktop_Reason());
    return std::string(TovraDesktop_Name()) == "none" ? 1 : 0;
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
        {"desktop", "",
         "which desktop the library serves, and why", runDesktop,
         "The desktop's name (x11, wlroots, gnome, kde, virtual, or none) and why it was\n"
         "chosen: TOVRA_DESKTOP names one; otherwise the session's own.\n"},
        {"displays", "[--json]",
         "the displays: name, frame, modes, rotation; then the screens",
         runDisplays,
         "Each display with its resolution, rotation, largest size and modes, then the screens'\n"
         "frames; --json gives the same as one JSON object.\n"},
    };
}

}  // namespace tovra::host
