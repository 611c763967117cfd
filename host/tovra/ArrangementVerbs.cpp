// tovra mirror, extend, unmirror and rotate: arranging and turning displays.
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "TovraAppKit/TovraAppKit.h"
#include "Verbs.h"

namespace tovra::host {

namespace {

using Frame = std::tuple<double, double, double, double>;

// The screens' frames as the desktop shows them: mirrored displays share one frame.
std::vector<Frame> screenFrames() {
    ScreenRect* rects = nullptr;
    const int count = GetScreenRects(&rects);
    const std::unique_ptr<ScreenRect, FreeDeleter> owner(rects);
    std::vector<Frame> frames;
    for (int i = 0; i < count; ++i) {
        frames.emplace_back(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    }
    return frames;
}

std::size_t distinctFrames(const std::vector<Frame>& frames) {
    return std::set<Frame>(frames.begin(), frames.end()).size();
}

std::string describeArrangement(const std::vector<Frame>& frames) {
    std::string text = std::to_string(frames.size()) + " screen(s) in " +
                       std::to_string(distinctFrames(frames)) + " distinct frame(s):";
    for (const auto& [x, y, width, height] : std::set<Frame>(frames.begin(), frames.end())) {
        char frame[96];
        std::snprintf(frame, sizeof frame, " (%.0f, %.0f) %.0fx%.0f", x, y, width, height);
        text += frame;
    }
    return text;
}

// Mirroring shows as screens that share a frame; extending as every screen in its own.
bool showsMirroring(const std::vector<Frame>& frames) {
    return distinctFrames(frames) < frames.size();
}

int reportArrangement(const std::string& request, bool arranged) {
    const std::string seen = describeArrangement(screenFrames());
    if (!arranged) {
        throw Failure(request + " did not show: " + seen);
    }
    std::printf("%s: %s\n", request.c_str(), seen.c_str());
    return 0;
}

int arrangeAll(int type, const std::string& request) {
    if (!SetDisplayModeType(type)) {
        throw Failure(request + ": the displays were not arranged (see the log)");
    }
    const std::vector<Frame> frames = screenFrames();
    return reportArrangement(request, type == 0 ? showsMirroring(frames) : !showsMirroring(frames));
}

int runMirror(const std::vector<std::string>& arguments) {
    expectArguments(arguments, {"DISPLAY", "MASTER"}, 0);
    if (arguments.empty()) {
        return arrangeAll(0, "every secondary display mirrors the main display");
    }
    expectArguments(arguments, {"DISPLAY", "MASTER"}, 2);
    const DisplayId display = onlineDisplay(arguments[0]);
    const DisplayId master = onlineDisplay(arguments[1]);
    if (display == master) {
        throw UsageError("a display cannot mirror itself");
    }
    SetDisplayMirrorOfDisplay(display, master);
    return reportArrangement(
        "display " + std::to_string(display) + " mirrors display " + std::to_string(master),
        showsMirroring(screenFrames()));
}

int runExtend(const std::vector<std::string>& arguments) {
    expectArguments(arguments, {}, 0);
    return arrangeAll(1, "every secondary display extends the desktop");
}

int runUnmirror(const std::vector<std::string>& arguments) {
    expectArguments(arguments, {"DISPLAY"}, 1);
    const DisplayId display = onlineDisplay(arguments[0]);
    const std::size_t before = distinctFrames(screenFrames());
    SetDisplayMirrorOfDisplay(display, 0);
    const std::vector<Frame> after = screenFrames();
    return reportArrangement("display " + std::to_string(display) + " mirrors no display",
                             distinctFrames(after) > before || !showsMirroring(after));
}

int runRotate(const std::vector<std::string>& arguments) {
    expectArguments(arguments, {"DISPLAY", "DEGREES"}, 2);
    const DisplayId display = onlineDisplay(arguments[0]);
    const std::optional<int> degrees = parseNumber<int>(arguments[1]);
    if (!degrees || (*degrees != 0 && *degrees != 90 && *degrees != 180 && *degrees != 270)) {
        throw UsageError("'" + arguments[1] + "' is not a rotation (0, 90, 180 or 270)");
    }
    if (!SetDisplayRotation(display, *degrees)) {
        throw Failure("display " + std::to_string(display) + " did not confirm the rotation to " +
                      std::to_string(*degrees) + " degrees");
    }
    std::printf("display %u rotated to %d degrees\n", display, *degrees);
    return 0;
}

}  // namespace

std::vector<Verb> arrangementVerbs() {
    constexpr char kReadBack[] =
        "The interface gives no result here: tovra reads the screens back and reports what it\n"
        "saw (mirrored displays share a frame); exit 1 when the arrangement does not show.\n"
        "DISPLAY and MASTER are identifiers or main, and must be online.\n";
    return {
        {"mirror", "[DISPLAY MASTER]",
         "without arguments every secondary display mirrors the main one; else DISPLAY mirrors "
         "MASTER",
         runMirror, kReadBack},
        {"extend", "", "every secondary display stops mirroring and extends the desktop", runExtend,
         kReadBack},
        {"unmirror", "DISPLAY", "DISPLAY stops mirroring", runUnmirror, kReadBack},
        {"rotate", "DISPLAY DEGREES",
         "rotates DISPLAY and tells whether it took (waits up to 10 s)", runRotate,
         "DEGREES is 0, 90, 180 or 270; exit 1 when the display does not show the rotation.\n"},
    };
}

}  // namespace tovra::host
