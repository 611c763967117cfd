// tovra mirror, extend, unmirror and rotate: arranging and turning displays.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "TovraAppKit/TovraAppKit.h"
#include "Verbs.h"

namespace tovra::host {

namespace {

int arrangeAll(int type, const char* done) {
    if (!SetDisplayModeType(type)) {
        std::fprintf(stderr, "tovra: the displays were not arranged (see the log)\n");
        return 1;
    }
    std::printf("%s\n", done);
    return 0;
}

constexpr char kMirrorUsage[] = "[DISPLAY MASTER]";
constexpr char kDisplayUsage[] = "DISPLAY";
constexpr char kRotateUsage[] = "DISPLAY DEGREES";

int usage(const char* name, const char* arguments) {
    return usageError(Verb{name, arguments, "", nullptr});
}

int runMirror(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        return arrangeAll(0, "every secondary display mirrors the main display");
    }
    if (arguments.size() != 2) {
        return usage("mirror", kMirrorUsage);
    }
    const std::optional<DisplayId> display = parseDisplay(arguments[0]);
    const std::optional<DisplayId> master = parseDisplay(arguments[1]);
    if (!display || !master) {
        return usage("mirror", kMirrorUsage);
    }
    if (*display == *master) {
        std::fprintf(stderr, "tovra: a display cannot mirror itself\n");
        return 1;
    }
    SetDisplayMirrorOfDisplay(*display, *master);
    std::printf("requested: display %u mirrors display %u\n", *display, *master);
    return 0;
}

int runExtend(const std::vector<std::string>& arguments) {
    if (!arguments.empty()) {
        return usage("extend", "");
    }
    return arrangeAll(1, "every secondary display extends the desktop");
}

int runUnmirror(const std::vector<std::string>& arguments) {
    const std::optional<DisplayId> display =
        arguments.size() == 1 ? parseDisplay(arguments[0]) : std::nullopt;
    if (!display) {
        return usage("unmirror", kDisplayUsage);
    }
    SetDisplayMirrorOfDisplay(*display, 0);
    std::printf("requested: display %u mirrors no display\n", *display);
    return 0;
}

int runRotate(const std::vector<std::string>& arguments) {
    const std::optional<DisplayId> display =
        arguments.size() == 2 ? parseDisplay(arguments[0]) : std::nullopt;
    const std::optional<int> degrees =
        arguments.size() == 2 ? parseNumber<int>(arguments[1]) : std::nullopt;
    if (!display || !degrees) {
        return usage("rotate", kRotateUsage);
    }
    if (SetDisplayRotation(*display, *degrees)) {
        std::printf("display %u rotated to %d degrees\n", *display, *degrees);
        return 0;
    }
    std::printf("display %u did not confirm the rotation to %d degrees\n", *display, *degrees);
    return 1;
}

}  // namespace

// DISPLAY and MASTER are identifiers or "main".
std::vector<Verb> arrangementVerbs() {
    return {
        {"mirror", kMirrorUsage,
         "without arguments every secondary display mirrors the main one; else DISPLAY mirrors "
         "MASTER",
         runMirror},
        {"extend", "", "every secondary display stops mirroring and extends the desktop",
         runExtend},
        {"unmirror", kDisplayUsage, "DISPLAY stops mirroring", runUnmirror},
        {"rotate", kRotateUsage, "rotates DISPLAY and tells whether it took (up to 10 s)",
         runRotate},
    };
}

}  // namespace tovra::host
