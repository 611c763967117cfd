// tovra mirror, extend, unmirror and rotate: arranging and turning displays.
#include <algorithm>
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

// The screens' frames as the desktop shows them. Mirrored displays share one frame: on the
// virtual desktop (as on a Mac) each display has a screen and mirrored ones show the same frame,
// while X reports one screen for the displays that mirror each other.
std::vector<Frame> screenFrames() {
    ScreenRect* rects = nullptr;
    const int count = GetScreenRects(&rects);
    // Takes ownership before the vector allocates, so the array is freed even if that throws. A
    // null pointer is fine, as unique_ptr then calls no deleter.
    const std::unique_ptr<ScreenRect, FreeDeleter> owner(rects);
    std::vector<Frame> frames;
    // A negative count would turn into a huge size_t and make reserve throw; clamped to 0, it
    // yields an empty list, as the loop does not run either.
    frames.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        frames.emplace_back(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    }
    return frames;
}

std::size_t distinctFrames(const std::vector<Frame>& frames) {
    // Two frames are the same only when position and size are all exactly equal. Screens that
    // merely overlap count as two.
    return std::set<Frame>(frames.begin(), frames.end()).size();
}

// What tovra saw after an arrangement: the displays online, the screens and their frames.
struct Arrangement {
    std::size_t displays = 0;
    std::vector<Frame> frames;
};

Arrangement arrangement() {
    return {knownDisplays().size(), screenFrames()};
}

std::string describeArrangement(const Arrangement& seen) {
    const std::vector<Frame>& frames = seen.frames;
    std::string text = std::to_string(seen.displays) + " display(s), " +
                       std::to_string(frames.size()) + " screen(s) in " +
                       std::to_string(distinctFrames(frames)) + " distinct frame(s):";
    // Going through a set prints a shared frame once and orders the frames by x, then y, so the
    // text does not depend on the order of the screens.
    for (const auto& [x, y, width, height] : std::set<Frame>(frames.begin(), frames.end())) {
        char frame[96];
        std::snprintf(frame, sizeof frame, " (%.0f, %.0f) %.0fx%.0f", x, y, width, height);
        text += frame;
    }
    return text;
}

// Mirroring shows as fewer distinct frames than displays, on either kind of desktop; extending
// as every display in a frame of its own.
bool showsMirroring(const Arrangement& seen) {
    // Two mirrored displays give one frame, whether as two screens or one, and 1 < 2. Extended,
    // they give two frames, and 2 < 2 is false. The test covers the desktop as a whole and does
    // not tell which displays mirror: three displays with one mirrored pair give 2 < 3.
    return distinctFrames(seen.frames) < seen.displays;
}

// The caller decides whether the request shows in what was seen. The description is built first
// because both the failure and the success message carry it.
int reportArrangement(const std::string& request, const Arrangement& seen, bool arranged) {
    const std::string text = describeArrangement(seen);
    if (!arranged) {
        throw Failure(request + " did not show: " + text);
    }
    std::printf("%s: %s\n", request.c_str(), text.c_str());
    return 0;
}

// Type 0 mirrors and type 1 extends. A true result from the library is not taken as proof: the
// desktop is read again, and what it shows must match the type.
int arrangeAll(int type, const std::string& request) {
    if (!SetDisplayModeType(type)) {
        throw Failure(request + ": the library did not arrange the displays (see the log)");
    }
    const Arrangement seen = arrangement();
    return reportArrangement(request, seen,
                             type == 0 ? showsMirroring(seen) : !showsMirroring(seen));
}

int runMirror(const std::vector<std::string>& arguments) {
    const ParsedArguments parsed = parseArguments(arguments, {});
    const std::vector<std::string>& operands = parsed.operands;
    // The first check only sets the upper limit, so that no operands can mean all displays. The
    // second one below then requires both, so a lone DISPLAY is refused with "MASTER is missing".
    expectArguments(operands, {"DISPLAY", "MASTER"}, 0);
    if (operands.empty()) {
        return arrangeAll(0, "every secondary display mirrors the main display");
    }
    expectArguments(operands, {"DISPLAY", "MASTER"}, 2);
    const DisplayId display = onlineDisplay(operands[0]);
    const DisplayId master = onlineDisplay(operands[1]);
    // Identifiers are compared after lookup, so "main" and the main display's own number count as
    // the same display.
    if (display == master) {
        throw UsageError("a display cannot mirror itself");
    }
    SetDisplayMirrorOfDisplay(display, master);
    // The call above gives no result to test, so the outcome has to be read back from the desktop.
    const Arrangement seen = arrangement();
    return reportArrangement(
        "display " + std::to_string(display) + " mirrors display " + std::to_string(master), seen,
        showsMirroring(seen));
}

int runExtend(const std::vector<std::string>& arguments) {
    expectArguments(parseArguments(arguments, {}).operands, {}, 0);
    return arrangeAll(1, "every secondary display extends the desktop");
}

int runUnmirror(const std::vector<std::string>& arguments) {
    const ParsedArguments parsed = parseArguments(arguments, {});
    expectArguments(parsed.operands, {"DISPLAY"}, 1);
    const DisplayId display = onlineDisplay(parsed.operands[0]);
    // The count must be taken before the change, as the check below compares against it.
    const std::size_t before = distinctFrames(screenFrames());
    // A master of 0 stands for no display, which ends the mirroring. onlineDisplay refuses 0, so
    // runMirror cannot pass it by accident.
    SetDisplayMirrorOfDisplay(display, 0);
    const Arrangement after = arrangement();
    // Either sign is enough. If three displays share one frame and one leaves, the frames go from
    // 1 to 2, which passes although 2 < 3 still shows mirroring among the rest. If the display
    // mirrored nothing to begin with, the count stays the same, but no mirroring shows.
    return reportArrangement("display " + std::to_string(display) + " mirrors no display", after,
                             distinctFrames(after.frames) > before || !showsMirroring(after));
}

int runRotate(const std::vector<std::string>& arguments) {
    const ParsedArguments parsed = parseArguments(arguments, {});
    const std::vector<std::string>& operands = parsed.operands;
    expectArguments(operands, {"DISPLAY", "DEGREES"}, 2);
    const DisplayId display = onlineDisplay(operands[0]);
    const std::optional<int> degrees = parseNumber<int>(operands[1]);
    // The optional is tested first, since text that is no number leaves nothing to compare. Only
    // quarter turns pass: 45, 360 and -90 are all refused as usage errors before the display is
    // touched.
    if (!degrees || (*degrees != 0 && *degrees != 90 && *degrees != 180 && *degrees != 270)) {
        throw UsageError("'" + operands[1] + "' is not a rotation (0, 90, 180 or 270)");
    }
    // Unlike the mirroring call, this one reports whether the rotation took, so no reading back is
    // needed.
    if (!SetDisplayRotation(display, *degrees)) {
        throw Failure("display " + std::to_string(display) + " did not confirm the rotation to " +
                      std::to_string(*degrees) + " degrees");
    }
    std::printf("display %u rotated to %d degrees\n", display, *degrees);
    return 0;
}

}  // namespace

std::vector<Verb> arrangementVerbs() {
    // Shared by the three verbs that judge their result from the screens. The std::string around
    // it below is needed because two character arrays cannot be joined with +.
    constexpr char kReadBack[] =
        "The interface gives no result here: tovra reads the screens back and reports what it\n"
        "saw; mirroring shows as fewer distinct frames than displays (mirrored displays share a\n"
        "frame, which X reports as one screen). Exit 1 when the arrangement does not show.\n";
    return {
        {"mirror", "[DISPLAY MASTER]",
         "without arguments every secondary display mirrors the main one; else DISPLAY mirrors "
         "MASTER",
         runMirror,
         std::string(kReadBack) +
             "DISPLAY and MASTER are identifiers or main, and must be online.\n"},
        {"extend", "", "every secondary display stops mirroring and extends the desktop", runExtend,
         kReadBack},
        {"unmirror", "DISPLAY", "DISPLAY stops mirroring", runUnmirror,
         std::string(kReadBack) + "DISPLAY is an identifier or main, and must be online.\n"},
        {"rotate", "DISPLAY DEGREES",
         "rotates DISPLAY and tells whether it took (waits up to 10 s)", runRotate,
         "DEGREES is 0, 90, 180 or 270; DISPLAY is an identifier or main, and must be online.\n"
         "Exit 1 when the display does not show the rotation within 10 seconds.\n"},
    };
}

}  // namespace tovra::host
