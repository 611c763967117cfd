// tovra set-mode, table, set-entry: switching a display through its mode list or its private
// mode table.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovraAppKit/TovraAppKit.h"
#include "Verbs.h"

namespace tovra::host {

namespace {

// What the user typed. An empty refreshRate means no @HZ was given; modeListRate or tableRate must
// settle it before a Resolution can be made.
struct SizeRequest {
    double width = 0, height = 0;
    std::optional<double> refreshRate;
};

// A number that can be a size or a rate: finite and above 0 (from_chars also reads nan and inf).
std::optional<double> positiveNumber(std::string_view text) {
    const std::optional<double> number = parseNumber<double>(text);
    // The finiteness test is needed besides the comparison: nan <= 0 is false, so nan would
    // otherwise pass.
    if (!number || !std::isfinite(*number) || *number <= 0) {
        return std::nullopt;
    }
    return number;
}

// WIDTHxHEIGHT[@HZ]
std::optional<SizeRequest> parseSizeText(std::string_view text) {
    SizeRequest request;
    if (const std::size_t at = text.find('@'); at != std::string_view::npos) {
        request.refreshRate = positiveNumber(text.substr(at + 1));
        // A rate that is present but unusable, as in "1920x1080@", refuses the whole text;
        // treating it as absent would quietly pick a rate the user did not ask for.
        if (!request.refreshRate) {
            return std::nullopt;
        }
        text = text.substr(0, at);
    }
    // Splits at the first lower-case x. A second one ends up in the height, which is then no whole
    // number, so "1920x1080x2" is refused.
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<double> width = positiveNumber(text.substr(0, x));
    const std::optional<double> height = positiveNumber(text.substr(x + 1));
    if (!width || !height) {
        return std::nullopt;
    }
    request.width = *width;
    request.height = *height;
    return request;
}

// Turns an unreadable size into a usage error, so the verbs can use the result without testing it.
SizeRequest parseSize(const std::string& text) {
    const std::optional<SizeRequest> size = parseSizeText(text);
    if (!size) {
        throw UsageError("'" + text + "' is not a size (WIDTHxHEIGHT or WIDTHxHEIGHT@HZ)");
    }
    return *size;
}

// %g drops needless zeros and keeps a fraction, so 1920 prints as "1920" and 1366.5 as "1366.5",
// to six significant digits.
std::string describe(const Resolution& request) {
    char text[96];
    std::snprintf(text, sizeof text, "%gx%g @ %.2f Hz", request.width, request.height,
                  request.refreshRate);
    return text;
}

// Prints the outcome of a switch; one that did not take is a failure. `logged`: whether the
// library logs why a switch through this road failed.
int report(DisplayId display, const Resolution& request, bool switched, const char* road,
           bool logged) {
    // Success and failure share this beginning, so both name the display and the rate that was
    // settled on, even if the user gave none: "display 1: 1920x1080 @ 60.00 Hz applied
    // (SetDisplayResolutionEx)".
    const std::string outcome = "display " + std::to_string(display) + ": " + describe(request);
    if (!switched) {
        throw Failure(outcome + " not applied (" + road + (logged ? "; see the log)" : ")"));
    }
    std::printf("%s applied (%s)\n", outcome.c_str(), road);
    return 0;
}

// Without @HZ, the rate of the first mode of that size in the display's list, as `xrandr --mode`
// picks one by name; when no mode has that size, the current rate (and the library says no).
double modeListRate(DisplayId display, const SizeRequest& size) {
    // A given rate is passed on without a look at the list; whether such a mode exists is left to
    // the switch itself.
    if (size.refreshRate) {
        return *size.refreshRate;
    }
    if (ModeList list = GetAllDisplayModes(display)) {
        const std::unique_ptr<TovraModeList, void (*)(ModeList)> owner(list, ReleaseModes);
        const ModeCount count = GetModesCount(list);
        for (ModeCount i = 0; i < count; ++i) {
            const Resolution mode = GetDisplayResolutionFromMode(list, static_cast<int>(i));
            // Sizes are compared exactly, and the first hit wins: if the list has 1920x1080 at 60
            // and then at 50, the answer is 60. The early return still releases the list through
            // its owner.
            if (mode.width == size.width && mode.height == size.height) {
                return mode.refreshRate;
            }
        }
    }
    return GetDisplayResolution(display).refreshRate;
}

// The same through the private mode table: its first entry of that size.
double tableRate(DisplayId display, const SizeRequest& size) {
    if (size.refreshRate) {
        return *size.refreshRate;
    }
    // Starts at 0 so that the loop is skipped if the call leaves the count alone.
    int count = 0;
    const std::unique_ptr<ResolutionEntry, FreeDeleter> entries(
        GetDisplayAllResolutionsNew(display, &count));
    for (int i = 0; i < count; ++i) {
        const ResolutionEntry& entry = entries.get()[i];
        if (entry.width == size.width && entry.height == size.height) {
            // The rate is copied into the return value before the owner frees the array that
            // `entry` refers to.
            return entry.refreshRate;
        }
    }
    return GetDisplayCurResolutionNew(display).refreshRate;
}

int runSetMode(const std::vector<std::string>& arguments) {
    const ParsedArguments parsed = parseArguments(arguments, {"--plain"});
    const bool plain = parsed.has("--plain");
    expectArguments(parsed.operands, {"DISPLAY", "WIDTHxHEIGHT"}, 2);
    // Reading the operands by index relies on expectArguments having refused fewer than two. The
    // display is checked before the size, so with both wrong the display is the one reported.
    const DisplayId display = onlineDisplay(parsed.operands[0]);
    const SizeRequest size = parseSize(parsed.operands[1]);
    // The rate is settled before either road is taken, so --plain changes the library call but not
    // the mode asked for.
    const Resolution request{size.width, size.height, modeListRate(display, size)};
    // SetDisplayResolution answers with a number, of which only 1 counts as switched; the Ex
    // call's result is passed on as it is.
    if (plain) {
        return report(display, request, SetDisplayResolution(display, request) == 1,
                      "SetDisplayResolution", true);
    }
    return report(display, request, SetDisplayResolutionEx(display, request),
                  "SetDisplayResolutionEx", true);
}

// Exact on all four fields: entries of the same size and rate that differ only in extraFloat are
// told apart.
bool sameEntry(const ResolutionEntry& a, const ResolutionEntry& b) {
    return a.width == b.width && a.height == b.height && a.refreshRate == b.refreshRate &&
           a.extraFloat == b.extraFloat;
}

int runTable(const std::vector<std::string>& arguments) {
    const ParsedArguments parsed = parseArguments(arguments, {});
    expectArguments(parsed.operands, {"DISPLAY"}, 1);
    const DisplayId display = onlineDisplay(parsed.operands[0]);
    // The current entry arrives as a value, not as an index into the table, so the star below is
    // set by comparison; identical rows would each get one.
    const ResolutionEntry current = GetDisplayCurResolutionNew(display);
    int count = 0;
    const std::unique_ptr<ResolutionEntry, FreeDeleter> entries(
        GetDisplayAllResolutionsNew(display, &count));
    std::printf("display %u: %d table entries (* the current one)\n", display, count);
    std::printf("  index  size          refresh  extra\n");
    for (int i = 0; i < count; ++i) {
        const ResolutionEntry& entry = entries.get()[i];
        char size[32];
        // Size is first joined into one text so that it can be padded as a single column; padding
        // width and height apart would leave gaps around the x.
        std::snprintf(size, sizeof size, "%.0fx%.0f", entry.width, entry.height);
        // The rate is rounded for display only: 59.94 shows as 60 Hz, while sameEntry compares the
        // unrounded values.
        std::printf("  %5d  %-12s  %4.0f Hz  %5.2f%s\n", i, size, entry.refreshRate,
                    static_cast<double>(entry.extraFloat), sameEntry(entry, current) ? " *" : "");
    }
    return 0;
}

// Takes the same steps as runSetMode, but both the default rate and the switch go through the
// private table. The two must stay paired, since a rate picked from the mode list need not occur
// in the table.
int runSetEntry(const std::vector<std::string>& arguments) {
    const ParsedArguments parsed = parseArguments(arguments, {});
    expectArguments(parsed.operands, {"DISPLAY", "WIDTHxHEIGHT"}, 2);
    const DisplayId display = onlineDisplay(parsed.operands[0]);
    const SizeRequest size = parseSize(parsed.operands[1]);
    const Resolution request{size.width, size.height, tableRate(display, size)};
    // SetDisplayResolutionNew logs only an exception of the desktop's, not a refused entry.
    return report(display, request, SetDisplayResolutionNew(display, request),
                  "SetDisplayResolutionNew", false);
}

}  // namespace

// The usage texts repeat the operand names that the functions hand to expectArguments; a change to
// one needs the other, or the help and the error messages disagree.
std::vector<Verb> modeVerbs() {
    return {
        {"set-mode", "[--plain] DISPLAY WIDTHxHEIGHT[@HZ]",
         "switch through the mode list (no @HZ: the first listed mode of that size)", runSetMode,
         "DISPLAY is an identifier or main, and must be online. Without @HZ the refresh rate is\n"
         "that of the first mode of that size in the display's list (the order tovra displays\n"
         "shows), as xrandr --mode picks a mode by its name; when no mode has that size, the\n"
         "current rate. set-mode uses SetDisplayResolutionEx, or with --plain\n"
         "SetDisplayResolution. Exit 1 when the switch does not take (the log tells why).\n"},
        {"table", "DISPLAY", "the display's private mode table, the current entry marked", runTable,
         "DISPLAY is an identifier or main, and must be online.\n"},
        {"set-entry", "DISPLAY WIDTHxHEIGHT[@HZ]",
         "switch through the private mode table (no @HZ: its first entry of that size)",
         runSetEntry,
         "DISPLAY is an identifier or main, and must be online. The switch goes through the\n"
         "display's private mode table (tovra table DISPLAY) with SetDisplayResolutionNew.\n"
         "Without @HZ the refresh rate is that of the table's first entry of that size; when no\n"
         "entry has that size, the current entry's. Exit 1 when the switch does not take; the\n"
         "library logs nothing about a refused entry.\n"},
    };
}

}  // namespace tovra::host
