// tovra displays: everything the display queries tell, as a table, as JSON or as a picture.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "TovraAppKit/TovraAppKit.h"
#include "TovraAppKit/TovraDesktop.h"
#include "Verbs.h"

namespace tovra::host {

namespace {

using nlohmann::json;

// Without a frame from the desktop the answer is JSON null, not an object of zeros, so readers
// test is_object() before they touch the fields. The four keys must stay the same as those in
// describeScreens, because displaysOfScreens compares the two objects whole.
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

// Gathers everything about one display into one JSON object, which the table, the JSON output and
// the picture then read. Every key is present even when the desktop gives no value: name and frame
// turn null, and modes stays an empty array.
json describeDisplay(DisplayId display, DisplayId main) {
    json modes = json::array();
    if (ModeList list = GetAllDisplayModes(display)) {
        // The owner releases the list on every way out of the block, also when building the JSON
        // throws.
        const std::unique_ptr<TovraModeList, void (*)(ModeList)> owner(list, ReleaseModes);
        const ModeCount count = GetModesCount(list);
        // Modes keep the library's order, so a position in this array is the index that printTable
        // shows and that GetDisplayResolutionFromMode takes.
        for (ModeCount i = 0; i < count; ++i) {
            modes.push_back(
                resolutionJson(GetDisplayResolutionFromMode(list, static_cast<int>(i))));
        }
    }
    const DisplaySize largest = GetMaxSupportedResolution(display);
    const char* name = TovraDesktop_DisplayName(display);
    // A null name needs its own branch, since building a JSON string from a null char pointer is
    // undefined.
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
    // The owner takes the array over at once, so a throw in the loop does not leak it; free()
    // accepts null, so an array that was not filled in needs no test.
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
    // The main identifier is asked for once and handed to each description, so all displays are
    // compared with the same answer.
    const DisplayId main = GetMainDisplayID();
    json displays = json::array();
    // The order of knownDisplays is kept. displaysOfScreens gains from the main display being
    // first: it can then claim the frame at the origin before another display of the same shape
    // does.
    for (DisplayId display : knownDisplays()) {
        displays.push_back(describeDisplay(display, main));
    }
    return {
        {"desktop", TovraDesktop_Name()}, {"displays", displays}, {"screens", describeScreens()}};
}

// Takes the JSON form, not a Resolution, so the table and the picture's labels share it. Width
// 1920, height 1080 and rate 59.94 give "1920x1080 @ 59.94 Hz"; snprintf cuts a text that would
// outgrow the buffer.
std::string resolutionText(const json& resolution) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0fx%.0f @ %.2f Hz", resolution["width"].get<double>(),
                  resolution["height"].get<double>(), resolution["refresh_rate"].get<double>());
    return text;
}

// Reads a const object, where operator[] with a missing key is undefined and does not add one. A
// key used here must therefore always be set by describeDisplay or describeScreens.
void printTable(const json& desktop) {
    for (const json& display : desktop["displays"]) {
        const std::string name =
            display["name"].is_string() ? " " + display["name"].get<std::string>() : "";
        std::printf("display %u%s%s\n", display["id"].get<unsigned>(), name.c_str(),
                    display["main"].get<bool>() ? " (main)" : "");
        // The frame is null when the desktop gives none; the line is then left out of the table.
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
        // Starts again at 0 for each display, so the number is the mode's place in that display's
        // own list.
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

// A display's name, such as DP-1, for the picture's labels; empty when the desktop gives none.
std::string displayName(DisplayId display) {
    const char* name = TovraDesktop_DisplayName(display);
    return name != nullptr ? name : "";
}

// One pass over the bytes, so the ampersand of an inserted entity is not escaped again: "a<b&c"
// becomes "a&lt;b&amp;c". Bytes of multi-byte UTF-8 characters match no case and pass through
// whole. Apostrophes may stay, as the picture's attributes are written in double quotes.
std::string xmlEscaped(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// The displays a screen's frame shows: the display whose frame the desktop gives as that one
// (mirrored displays share it). A display without a frame of its own belongs to a frame of its
// shape (frames are in points, modes in pixels; either way round, for rotation), the main
// display to the frame at the origin; displays left over share a frame of their shape.
std::vector<std::vector<const json*>> displaysOfScreens(const json& desktop) {
    const json& screens = desktop["screens"];
    // One list per screen, in the order of the screens; arrangementSvg relies on the shared index.
    // The pointers lead into `desktop`, which must outlive the result.
    std::vector<std::vector<const json*>> shown(screens.size());
    // Compares the aspect ratios by cross-multiplying, which needs no division, and allows 1 % for
    // rounding. 1366x768 against 1920x1080 gives 1475280 and 1474560: the difference of 720 is
    // below 14752.8, so they match. 1920x1200 against 1920x1080 differs by 230400, above 20736, so
    // they do not.
    const auto sameShape = [](double w, double h, double sw, double sh) {
        return w > 0 && h > 0 && std::abs(w * sh - h * sw) <= 0.01 * w * sh;
    };
    const auto fits = [&](const json& display, const json& screen) {
        // A display with a frame of its own is matched by exact equality alone; its shape is not
        // consulted.
        if (const json& frame = display["frame"]; frame.is_object()) {
            return frame == screen;
        }
        const double w = display["resolution"]["width"], h = display["resolution"]["height"];
        const double sw = screen["width"], sh = screen["height"];
        // The second test swaps the display's sides: a 3840x2160 mode fits a 1080x1920 frame only
        // that way round.
        return sameShape(w, h, sw, sh) || sameShape(h, w, sw, sh);
    };
    std::vector<const json*> left;
    for (const json& display : desktop["displays"]) {
        const bool main = display["main"];
        // The number of screens stands for "none chosen"; it also keeps the loop running until a
        // frame is found.
        std::size_t chosen = screens.size();
        for (std::size_t i = 0; i < screens.size() && chosen == screens.size(); ++i) {
            const bool atOrigin = screens[i]["x"] == 0.0 && screens[i]["y"] == 0.0;
            // In this first pass a frame takes one display at most, so two equal monitors spread
            // over two equal frames instead of both landing on the first. The main display accepts
            // only the frame at the origin.
            if (shown[i].empty() && fits(display, screens[i]) && (!main || atOrigin)) {
                chosen = i;
            }
        }
        if (chosen < screens.size()) {
            shown[chosen].push_back(&display);
        } else {
            left.push_back(&display);
        }
    }
    // The second pass drops the rules about empty frames and the origin, so a mirrored display
    // joins the one already placed on its frame. A display that fits no frame is not drawn.
    for (const json* display : left) {
        for (std::size_t i = 0; i < screens.size(); ++i) {
            if (fits(*display, screens[i])) {
                shown[i].push_back(display);
                break;
            }
        }
    }
    return shown;
}

// Gives "DP-1 (main)" for a named main display and "display 3" for an unnamed other one. The name
// is asked of the desktop again by identifier, not read from the JSON.
std::string displayLabel(const json& display) {
    const DisplayId id = display["id"];
    const std::string name = displayName(id);
    return (name.empty() ? "display " + std::to_string(id) : name) +
           (display["main"].get<bool>() ? " (main)" : "");
}

// One frame, its labels inside it: the displays, their mode and their rotation.
void drawScreen(std::ostream& svg, const json& screen, const std::vector<const json*>& displays) {
    const double x = screen["x"], y = screen["y"], width = screen["width"],
                 height = screen["height"];
    bool main = false;
    std::string ids, labels, mode, rotation;
    // Identifiers and labels of all displays on the frame are joined, while mode and rotation are
    // overwritten each time, so the last display's are shown. With no display all four texts stay
    // empty, which the lines below test for.
    for (const json* display : displays) {
        main = main || (*display)["main"].get<bool>();
        ids += (ids.empty() ? "" : " ") + std::to_string((*display)["id"].get<DisplayId>());
        labels += (labels.empty() ? "" : ", ") + displayLabel(*display);
        mode = resolutionText((*display)["resolution"]);
        rotation = std::to_string((*display)["rotation"].get<int>());
    }
    // The text scales with the frame's shorter side, in desktop units: a 1920x1080 frame gets 1080
    // / 14, about 77. The floor of 1 keeps the font and the border widths derived from it above
    // zero for tiny frames.
    const double font = std::max(1.0, std::min(width, height) / 14);
    svg << "  <g class=\"screen\">\n"
        << "    <rect class=\"frame" << (main ? " main" : "") << "\" data-displays=\"" << ids
        << "\" data-mode=\"" << xmlEscaped(mode) << "\" data-rotation=\"" << rotation << "\" x=\""
        << x << "\" y=\"" << y << "\" width=\"" << width << "\" height=\"" << height << "\" fill=\""
        << (main ? "#dbe9ff" : "#eeeeee") << "\" stroke=\"#333333\" stroke-width=\""
        << font / (main ? 2 : 5) << "\"/>\n";
    const std::vector<std::string> lines = {
        labels.empty() ? "(no display found for this frame)" : labels, mode,
        rotation.empty() ? "" : "rotated " + rotation + " degrees"};
    double line = y + 1.8 * font;
    for (const std::string& text : lines) {
        if (!text.empty()) {
            svg << "    <text x=\"" << x + font << "\" y=\"" << line << "\" font-size=\"" << font
                << "\" font-family=\"sans-serif\">" << xmlEscaped(text) << "</text>\n";
        }
        // Moves on for an empty text too, so each kind of line keeps its fixed height in the
        // frame.
        line += 1.5 * font;
    }
    svg << "  </g>\n";
}

// The screens' frames in the desktop's own coordinates (the view box), so the picture is to
// scale; at most 1000 pixels across.
std::string arrangementSvg(const json& desktop) {
    // These bounds serve only a desktop without screens: a 1x1 area keeps the division for
    // `pixels` away from zero.
    double left = 0, top = 0, right = 1, bottom = 1;
    bool first = true;
    for (const json& screen : desktop["screens"]) {
        const double x = screen["x"], y = screen["y"];
        const double r = x + screen["width"].get<double>(), b = y + screen["height"].get<double>();
        // The first frame replaces the starting bounds instead of widening them; otherwise a lone
        // screen at x = 1920 would drag the empty space from 0 into the picture.
        left = first ? x : std::min(left, x);
        top = first ? y : std::min(top, y);
        right = first ? r : std::max(right, r);
        bottom = first ? b : std::max(bottom, b);
        first = false;
    }
    // Two 1920x1080 screens side by side span 3840x1080: the margin is 96, the view box 4032x1272,
    // and the scale 1000 / 4032 makes a picture of about 1000x315 pixels. The margin also leaves
    // room for the borders, which straddle the frames' edges.
    const double margin = std::max(right - left, bottom - top) / 40;
    const double width = right - left + 2 * margin, height = bottom - top + 2 * margin;
    const double pixels = 1000 / std::max(width, height);
    std::ostringstream svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width * pixels << "\" height=\""
        << height * pixels << "\" viewBox=\"" << left - margin << " " << top - margin << " "
        << width << " " << height << "\">\n";
    const std::vector<std::vector<const json*>> shown = displaysOfScreens(desktop);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        drawScreen(svg, desktop["screens"][i], shown[i]);
    }
    svg << "</svg>\n";
    return svg.str();
}

void writeSvg(const json& desktop, const std::string& path) {
    // The picture is complete before the file is opened and truncated, so an exception while
    // drawing leaves an existing file as it was.
    const std::string svg = arrangementSvg(desktop);
    if (path == "-") {
        writeOutput(svg);
        return;
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file) {
        file << svg;
        // Closing flushes the buffer, so a write that fails only then, on a full disk for
        // instance, still sets the stream's error state. The one test below thus covers opening,
        // writing and closing.
        file.close();
    }
    if (!file) {
        throw Failure("cannot write " + path + ": " + errnoText(errno));
    }
}

int runDesktop(const std::vector<std::string>& arguments) {
    const ParsedArguments parsed = parseArguments(arguments, {}, {});
    expectArguments(parsed.operands, {}, 0);
    std::printf("%s: %s\n", TovraDesktop_Name(), TovraDesktop_Reason());
    // The std::string makes this a comparison of characters; two char pointers would be compared
    // by address.
    return std::string(TovraDesktop_Name()) == "none" ? 1 : 0;
}

int runDisplays(const std::vector<std::string>& arguments) {
    const ParsedArguments parsed = parseArguments(arguments, {"--json"}, {"--svg"});
    expectArguments(parsed.operands, {}, 0);
    const bool asJson = parsed.has("--json");
    const std::optional<std::string> svgPath = parsed.value("--svg");
    if (asJson && svgPath) {
        throw UsageError("--json and --svg do not go together");
    }
    // All three outputs are made from this one description, so a new field has to be added there
    // first.
    const json desktop = describeDesktop();
    // Nothing at all to show is the desktop failing (no X server, say), as it is for xrandr.
    if (desktop["displays"].empty() && desktop["screens"].empty()) {
        throw Failure("no display and no screen found (is the desktop reachable?)");
    }
    if (svgPath) {
        writeSvg(desktop, *svgPath);
    } else if (asJson) {
        // Indents by two spaces; the keys come out in alphabetical order, not in the order
        // describeDisplay lists them, since json keeps objects sorted.
        std::printf("%s\n", desktop.dump(2).c_str());
    } else {
        printTable(desktop);
    }
    return 0;
}

}  // namespace

// Each entry fills Verb by position: name, usage, summary, function, details. The details are
// printed as they stand, so they carry their own line breaks.
std::vector<Verb> displayVerbs() {
    return {
        {"desktop", "", "which desktop the library serves, and why", runDesktop,
         "The desktop's name (x11, wlroots, gnome, kde, virtual, or none) and why it was\n"
         "chosen: TOVRA_DESKTOP names one; otherwise the session's own. Exit status 1 with\n"
         "none.\n"},
        {"displays", "[--json | --svg FILE]",
         "the displays: name, frame, modes, rotation; then the screens", runDisplays,
         "Each online display, the main one first, with its name and frame where the desktop\n"
         "gives them, its resolution, rotation, largest size and modes, then the screens'\n"
         "frames; --json gives the same as one JSON object. --svg FILE draws the screens'\n"
         "frames to scale in an SVG picture (- for standard output), each with its display, mode\n"
         "and rotation, the main display's frame marked.\n"},
    };
}

}  // namespace tovra::host
